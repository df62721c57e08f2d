#pragma once

#include "engine/core/LuaObject.h"
#include "engine/resources/declarations.h"

#include <string>
#include <vector>

// One settings file held in memory: its file name in the virtual file system and its QMML
// document, whose top-level tags are the keys. A script object, used on the thread that runs
// scripts; held by shared pointer by g_configs and by scripts.
class Config : public LuaObject
{
public:
    Config();

    // Names the file whatever happens; false when it is missing or cannot be parsed (logged).
    bool load(const std::string& file);
    // Writes the whole document over the file; false without a file name, when the write fails,
    // or when the file was there but could not be read, which is then left as it is.
    bool save();
    void clear();

    // The setters refuse, with a stdext::exception naming it, a key (or a tag inside a stored tree)
    // that the file would not read back as the same, and a tree deeper than QMMLNode::maxDepth;
    // the document is then left as it was.
    void setValue(const std::string& key, const std::string& value);
    std::string getValue(const std::string& key) const;
    void setList(const std::string& key, const std::vector<std::string>& values);
    std::vector<std::string> getList(const std::string& key) const;
    bool exists(const std::string& key) const;
    void remove(const std::string& key);

    void setNode(const std::string& key, const QMMLNodePtr& node);
    void mergeNode(const std::string& key, const QMMLNodePtr& node);
    QMMLNodePtr getNode(const std::string& key) const;
    int getNodeSize(const std::string& key) const;
    QMMLNodePtr getOrCreateNode(const std::string& key, const QMMLNodePtr& defaultNode);

    const std::string& getFileName() const { return m_fileName; }
    bool isLoaded() const { return !m_fileName.empty() && m_document; }

private:
    friend class ConfigManager;

    // Drops the document and the file name; later calls read nothing and change nothing.
    void release();
    QMMLNodePtr keyedCopy(const std::string& key, const QMMLNodePtr& node) const;

    std::string m_fileName;
    QMMLDocumentPtr m_document;
    // Set while m_fileName names a file that exists with contents that could not be read.
    bool m_keepFile = false;
};
