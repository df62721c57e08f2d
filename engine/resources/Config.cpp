#include "engine/resources/Config.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLEmitter.h"
#include "engine/resources/ResourceManager.h"

#include <utility>

namespace {

// Refuses a key that the file would not read back as the same key: it could turn into a comment,
// an item, another key or a line that makes the whole file unreadable.
void requireWritableKey(const std::string& key)
{
    if (!QMMLEmitter::isWritableTag(key))
        throw stdext::exception(fmt::format("invalid settings key '{}': it would not read back as the same key", key));
}

// The same for every tag of a tree stored under `key`, and a depth the file can hold; walked
// without recursion, since the tree may be as deep as a script made it.
void requireWritableTree(const std::string& key, const QMMLNode& root)
{
    std::vector<std::pair<const QMMLNode*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (level > QMMLNode::maxDepth)
            throw stdext::exception(
                fmt::format("settings key '{}' holds a tree deeper than {} levels", key, QMMLNode::maxDepth));
        if (node != &root && node->hasTag() && !QMMLEmitter::isWritableTag(node->tag()))
            throw stdext::exception(fmt::format(
                "invalid tag '{}' under settings key '{}': it would not read back as the same tag", node->tag(), key));
        for (int i = 0; i < node->size(); ++i)
            pending.emplace_back(node->atIndex(i).get(), level + 1);
    }
}

} // namespace

Config::Config() : m_document(QMMLDocument::create()) {}

bool Config::load(const std::string& file)
{
    m_fileName = file;
    m_keepFile = false;
    if (!g_resources.fileExists(file))
        return false;
    try {
        m_document = QMMLDocument::parse(file);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error("Unable to parse configuration file '{}': {}", file, e.what());
    }
    // Saving the document kept in memory over this file would lose what the file holds.
    // An empty file has nothing to lose.
    try {
        m_keepFile = !g_resources.readFileContents(file).empty();
    } catch (const stdext::exception&) {
        m_keepFile = true;
    }
    return false;
}

bool Config::save()
{
    if (m_fileName.empty() || !m_document)
        return false;
    if (m_keepFile) {
        g_logger.error("Not saving configuration file '{}': it could not be parsed when it was loaded and is left "
                       "as it is.",
                       m_fileName);
        return false;
    }
    const std::string text = m_document->emit();
    m_document->setSource(m_fileName);
    // The whole text or nothing: a text longer than one write can hold is refused, never cut.
    return g_resources.writeFileContents(m_fileName, text);
}

void Config::clear()
{
    if (m_document)
        m_document->clear();
}

void Config::setValue(const std::string& key, const std::string& value)
{
    requireWritableKey(key);
    if (!m_document)
        return;
    if (value.empty()) {
        remove(key);
        return;
    }
    auto child = QMMLNode::create(key, true);
    child->setValue(value);
    m_document->addChild(child);
}

std::string Config::getValue(const std::string& key) const
{
    if (!m_document)
        return {};
    const auto child = m_document->get(key);
    return child ? child->value<std::string>() : std::string();
}

void Config::setList(const std::string& key, const std::vector<std::string>& values)
{
    requireWritableKey(key);
    if (!m_document)
        return;
    remove(key);
    if (values.empty())
        return;
    auto child = QMMLNode::create(key, true);
    for (const auto& value : values)
        child->writeIn(value);
    m_document->addChild(child);
}

std::vector<std::string> Config::getList(const std::string& key) const
{
    std::vector<std::string> values;
    if (!m_document)
        return values;
    if (const auto child = m_document->get(key)) {
        for (const auto& item : child->children())
            values.push_back(item->value<std::string>());
    }
    return values;
}

bool Config::exists(const std::string& key) const
{
    return m_document && m_document->get(key);
}

void Config::remove(const std::string& key)
{
    if (!m_document)
        return;
    if (const auto child = m_document->get(key))
        m_document->removeChild(child);
}

QMMLNodePtr Config::keyedCopy(const std::string& key, const QMMLNodePtr& node) const
{
    requireWritableKey(key);
    requireWritableTree(key, *node);
    auto copy = node->clone();
    copy->setTag(key);
    copy->setUnique(true);
    return copy;
}

void Config::setNode(const std::string& key, const QMMLNodePtr& node)
{
    if (!m_document || !node)
        return;
    auto copy = keyedCopy(key, node);
    remove(key);
    m_document->addChild(copy);
}

void Config::mergeNode(const std::string& key, const QMMLNodePtr& node)
{
    if (!m_document || !node)
        return;
    m_document->addChild(keyedCopy(key, node));
}

QMMLNodePtr Config::getNode(const std::string& key) const
{
    return m_document ? m_document->get(key) : nullptr;
}

int Config::getNodeSize(const std::string& key) const
{
    const auto child = getNode(key);
    return child ? child->size() : 0;
}

QMMLNodePtr Config::getOrCreateNode(const std::string& key, const QMMLNodePtr& defaultNode)
{
    if (!m_document)
        return nullptr;
    if (auto child = m_document->get(key))
        return child;
    if (!defaultNode)
        return nullptr;
    auto copy = keyedCopy(key, defaultNode);
    remove(key);
    m_document->addChild(copy);
    save();
    return defaultNode;
}

void Config::release()
{
    m_document.reset();
    m_fileName.clear();
    m_keepFile = false;
}
