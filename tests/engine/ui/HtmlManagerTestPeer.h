#pragma once

#include "engine/html/HtmlNode.h"
#include "engine/ui/HtmlManager.h"

#include <cstdint>
#include <memory>
#include <string>

// Stands a parsed tree in g_html as the loaded document of an id, without a file or a pass, and
// takes it away again without destroying a widget.
struct HtmlManagerTestPeer
{
    static void adopt(uint32_t id, const HtmlNodePtr& root, const std::string& moduleName)
    {
        auto record = std::make_shared<DataRoot>();
        record->root = root;
        record->moduleName = moduleName;
        g_html.m_documents[id] = std::move(record);
    }
    static void forget(uint32_t id) { g_html.m_documents.erase(id); }
};
