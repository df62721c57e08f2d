#pragma once

// Where a game view widget puts the tiles of its map, for the whole-program tests that read them
// back from the program's screenshots.

namespace program_test {

// A rectangle with inclusive corners, as the widgets have them.
struct Box
{
    int x1, y1, x2, y2;
    int width() const { return x2 - x1 + 1; }
    int height() const { return y2 - y1 + 1; }
};

// Where the game view widget puts its map and the map view its tiles, computed from the widget's
// and the map view's arithmetic: the map area kept at the zoom's aspect and centred in the
// widget's padding rectangle, the visible dimension made odd, the frame buffer's source rectangle
// cropped to the area's aspect and scaled into it. Tiles are 32 pixels; keep-aspect is on.
struct ViewGeometry
{
    static constexpr int Tile = 32;

    ViewGeometry(const Box& padding, int zoom, float aspect)
    {
        // The map area inside the padding shrunk by one pixel on every side.
        const int availableWidth = padding.width() - 2;
        const int availableHeight = padding.height() - 2;
        const int wantWidth = int(float(zoom) * aspect);
        int width = availableWidth;
        int height = availableHeight;
        if (wantWidth != 0 && zoom != 0) {
            width = wantWidth * availableHeight / zoom;
            if (width > availableWidth) {
                width = availableWidth;
                height = zoom * availableWidth / wantWidth;
            }
        }
        const int centreX = (padding.x1 + padding.x2) / 2;
        const int centreY = (padding.y1 + padding.y2) / 2;
        rect.x1 = centreX - (width - 1) / 2;
        rect.x2 = rect.x1 + width - 1;
        rect.y1 = centreY - (height - 1) / 2;
        rect.y2 = rect.y1 + height - 1;

        // The visible dimension, odd both ways, and the draw dimension around it.
        visibleHeight = zoom + (zoom % 2 == 0 ? 1 : 0);
        visibleWidth = int(float(zoom) * aspect);
        visibleWidth += visibleWidth % 2 == 0 ? 1 : 0;
        const int drawWidth = visibleWidth + 3;
        const int drawHeight = visibleHeight + 3;
        centreColumn = int(float(drawWidth) * 0.5f) - 1;
        centreRow = int(float(drawHeight) * 0.5f) - 1;

        // The frame buffer's source rectangle.
        int x = int(float(int(float(drawWidth - visibleWidth - 1) * 0.5f)) * Tile);
        int y = int(float(int(float(drawHeight - visibleHeight - 1) * 0.5f)) * Tile);
        int w = visibleWidth * Tile;
        int h = visibleHeight * Tile;
        const int croppedWidth = rect.width() * h / rect.height();
        if (w >= croppedWidth) {
            x += (w - croppedWidth) >> 1;
            w = croppedWidth;
        } else {
            const int croppedHeight = rect.height() * w / rect.width();
            y += (h - croppedHeight) >> 1;
            h = croppedHeight;
        }
        source = {x, y, x + w - 1, y + h - 1};
        scaleX = float(rect.width()) / float(source.width());
        scaleY = float(rect.height()) / float(source.height());
    }

    // The window pixels of the tile `dx`, `dy` tiles from the camera on the camera's floor.
    Box tile(int dx, int dy) const
    {
        const int left = (dx + centreColumn) * Tile - source.x1;
        const int top = (dy + centreRow) * Tile - source.y1;
        return {int(float(left) * scaleX) + rect.x1, int(float(top) * scaleY) + rect.y1,
                int(float(left + Tile) * scaleX) + rect.x1 - 1, int(float(top + Tile) * scaleY) + rect.y1 - 1};
    }

    Box rect{};
    Box source{};
    int visibleWidth = 0;
    int visibleHeight = 0;
    int centreColumn = 0;
    int centreRow = 0;
    float scaleX = 1;
    float scaleY = 1;
};

} // namespace program_test
