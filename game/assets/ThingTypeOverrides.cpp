// The thing-type override file: drawing properties that a QMML document changes after the types
// were loaded.
#include "game/assets/ThingTypeManager.h"

#include "engine/core/Cast.h"
#include "engine/core/Logger.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/QMMLNode.h"
#include "engine/resources/ResourceManager.h"
#include "game/assets/ThingType.h"

#include <fmt/core.h>

#include <exception>

namespace {

ThingCategory categoryOf(const QMMLNodePtr& block)
{
    const std::string& tag = block->tag();
    if (tag == "items")
        return ThingCategory::Item;
    if (tag == "creatures")
        return ThingCategory::Creature;
    if (tag == "effects")
        return ThingCategory::Effect;
    if (tag == "missiles")
        return ThingCategory::Missile;
    throw QMMLException(block, ThingTypeManager::InvalidQmmlCategory);
}

} // namespace

bool ThingTypeManager::loadQmml(const std::string& file)
{
    std::string path = ResourceManager::guessFilePath(file, "qmml");
    try {
        path = g_resources.resolvePath(path);
        const QMMLDocumentPtr document = QMMLDocument::parse(path);
        for (const QMMLNodePtr& block : document->children()) {
            const ThingCategory category = categoryOf(block);
            for (const QMMLNodePtr& node : block->children()) {
                const auto id = stdext::safe_cast<uint16_t>(node->tag());
                const ThingTypePtr& type = getThingType(id, category);
                // A slot without a record holds the one null type that every such slot shares.
                if (type->isNull())
                    continue;
                for (const QMMLNodePtr& key : node->children()) {
                    const std::string& tag = key->tag();
                    if (tag == "opacity") {
                        type->setOpacity(key->value<float>());
                    } else if (tag == "image") {
                        // Kept as written; the texture build reads it through the resource search
                        // path, which no name can leave.
                        type->setCustomImage(key->value<std::string>());
                    } else if (tag == "full-ground") {
                        type->setFlag(ThingFlag::FullGround, !key->value<bool>());
                    }
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(QmmlFailed), path, e.what()));
        return false;
    }
}
