#pragma once

#include <cstdint>

// Value types of widgets: their state bits, focus enumerations, anchor edges, the CSS values the
// HTML and flex layouts read, and the bits of the widget's flag word. Plain values; scripts see
// the enumerations as integers.
namespace Fw {

// One bit per widget state; each has the style keyword of its name ("active", "focus", ...).
// Invalid (-1) is the value updateState ignores.
enum class WidgetState : int32_t
{
    Invalid = -1,
    None = 0,
    Active = 1,
    Focus = 2,
    Hover = 4,
    Pressed = 8,
    Disabled = 16,
    Checked = 32,
    On = 64,
    First = 128,
    Middle = 256,
    Last = 512,
    Alternate = 1024,
    Dragging = 2048,
    Hidden = 4096,
    Mobile = 8192,
};

// Number of state bits updateState recomputes (Active up to Mobile).
inline constexpr int WidgetStateCount = 14;

enum class FocusReason : uint8_t
{
    Mouse = 0,
    Keyboard = 1,
    Programmatic = 2,
};

enum class AutoFocusPolicy : uint8_t
{
    None = 0,
    First = 1,
    Last = 2,
};

enum class AnchorEdge : uint8_t
{
    None = 0,
    Top = 1,
    Bottom = 2,
    Left = 3,
    Right = 4,
    VerticalCenter = 5,
    HorizontalCenter = 6,
};

} // namespace Fw

// CSS display of a widget (keywords in the base style parser).
enum class DisplayType : uint8_t
{
    None = 0,
    Block = 1,
    Inline = 2,
    InlineBlock = 3,
    Flex = 4,
    InlineFlex = 5,
    Grid = 6,
    InlineGrid = 7,
    Table = 8,
    TableRowGroup = 9,
    TableHeaderGroup = 10,
    TableFooterGroup = 11,
    TableRow = 12,
    TableCell = 13,
    TableColumnGroup = 14,
    TableColumn = 15,
    TableCaption = 16,
    ListItem = 17,
    RunIn = 18,
    Contents = 19,
    Initial = 20,
    Inherit = 21,
};

enum class OverflowType : uint8_t
{
    Visible = 0,
    Hidden = 1,
    Scroll = 2,
    Auto = 3,
    Clip = 4,
};

// Unit of a CSS length.
enum class Unit : uint8_t
{
    Auto = 0,
    FitContent = 1,
    Px = 2,
    Em = 3,
    Percent = 4,
};

// A CSS length of a widget: its width, height, line height and the four position offsets.
struct Dimension
{
    Unit unit = Unit::Px;
    // The CSS number (for px and em the outer size applied to the widget).
    int16_t value = 0;
    // The last size resolved in pixels; -1 while unresolved.
    int16_t resolved = -1;
    // The sizing pass that resolved it; 0 when re-armed.
    int32_t version = 0;
    bool dirty = false;

    // Marks the length for the next sizing pass to resolve, whichever pass resolved it last.
    void rearm()
    {
        dirty = true;
        version = 0;
    }
};

enum class FlexDirection : uint8_t
{
    Row = 0,
    RowReverse = 1,
    Column = 2,
    ColumnReverse = 3,
};

enum class FlexWrap : uint8_t
{
    NoWrap = 0,
    Wrap = 1,
    WrapReverse = 2,
};

enum class JustifyContent : uint8_t
{
    FlexStart = 0,
    FlexEnd = 1,
    Center = 2,
    SpaceBetween = 3,
    SpaceAround = 4,
    SpaceEvenly = 5,
};

enum class AlignItems : uint8_t
{
    Stretch = 0,
    FlexStart = 1,
    FlexEnd = 2,
    Center = 3,
    Baseline = 4,
};

enum class AlignContent : uint8_t
{
    Stretch = 0,
    FlexStart = 1,
    FlexEnd = 2,
    Center = 3,
    SpaceBetween = 4,
    SpaceAround = 5,
    SpaceEvenly = 6,
};

enum class AlignSelf : uint8_t
{
    Auto = 0,
    Stretch = 1,
    FlexStart = 2,
    FlexEnd = 3,
    Center = 4,
    Baseline = 5,
};

struct FlexBasis
{
    enum class Kind : uint8_t
    {
        Auto = 0,
        Px = 1,
        Percent = 2,
        Content = 3,
    };
    Kind kind = Kind::Auto;
    // Pixels or percent for those kinds, 0 otherwise.
    float value = 0.0f;
};

// Bits of the widget's 64-bit flag word. Each is set and cleared only through UIWidget::setProp or
// the operation that owns it.
enum FlagProp : uint64_t
{
    PropTextWrap = 1ULL << 0,
    PropTextVerticalAutoResize = 1ULL << 1,
    PropTextHorizontalAutoResize = 1ULL << 2,
    PropTextOnlyUpperCase = 1ULL << 3,
    PropEnabled = 1ULL << 4,
    PropVisible = 1ULL << 5,
    PropFocusable = 1ULL << 6,
    PropFixedSize = 1ULL << 7,
    PropPhantom = 1ULL << 8,
    PropDraggable = 1ULL << 9,
    PropDestroyed = 1ULL << 10,
    PropClipping = 1ULL << 11,
    PropCustomId = 1ULL << 12,
    PropGeometryChangePending = 1ULL << 13,
    PropMovePending = 1ULL << 14,
    PropStyleApplying = 1ULL << 15,
    PropStyleUpdatePending = 1ULL << 16,
    PropFirstOnStyle = 1ULL << 17,
    PropImageBorderConfigured = 1ULL << 18,
    PropImageFixedRatio = 1ULL << 19,
    PropImageRepeated = 1ULL << 20,
    PropImageSmooth = 1ULL << 21,
    PropImageAutoResize = 1ULL << 22,
    PropImageIndividualAnimation = 1ULL << 23,
    PropIndexStatesPending = 1ULL << 24,
    PropUpdatesSuspended = 1ULL << 25,
    PropHtmlPlacementTask = 1ULL << 26,
    PropHtmlSizeTask = 1ULL << 27,
    PropHtmlSizing = 1ULL << 28,
};
