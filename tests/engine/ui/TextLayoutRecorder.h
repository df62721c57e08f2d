#pragma once

#include "engine/ui/UIWidget.h"

#include <string>
#include <vector>

// A widget that records each of its text layouts as "updateText <id>" into `calls`.
class TextLayoutRecorder : public UIWidget
{
public:
    void updateText() override
    {
        if (calls)
            calls->push_back("updateText " + getId());
        UIWidget::updateText();
    }
    std::vector<std::string>* calls = nullptr;
};
