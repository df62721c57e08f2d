/*
 * Lets headers name the resource classes and pass shared pointers to them without pulling in their
 * definitions. Code that creates one of these objects or calls its members needs the class's full
 * definition as well.
 */
#pragma once

// Forward declarations of the resource classes and their pointer aliases.
#include <memory>

class QMMLNode;
class QMMLDocument;
class QMMLParser;
class QMMLEmitter;
class QMMLException;
class Config;
class ConfigManager;
class ResourceManager;
class FileStream;
class AtomicFileWriter;
class Module;
class ModuleManager;
class Mouse;

using QMMLNodePtr = std::shared_ptr<QMMLNode>;
using QMMLNodeConstPtr = std::shared_ptr<const QMMLNode>;
using QMMLDocumentPtr = std::shared_ptr<QMMLDocument>;
using QMMLDocumentConstPtr = std::shared_ptr<const QMMLDocument>;
using ConfigPtr = std::shared_ptr<Config>;
using FileStreamPtr = std::shared_ptr<FileStream>;
using ModulePtr = std::shared_ptr<Module>;
