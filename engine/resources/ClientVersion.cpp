/*
 * Turns the stamp file into a version string that is either exactly stampLength digits or empty,
 * so callers need no format check of their own.
 */
#include "engine/resources/ClientVersion.h"

#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/resources/ResourceManager.h"

#include <exception>

namespace clientversion {

std::string readStamp()
{
    std::string content;
    try {
        content = g_resources.readFileContents(std::string(stampFile));
    } catch (const std::exception& e) {
        g_logger.info("No client build stamp at '{}' ({}); this client will report no version and will be refused "
                      "at sign-in until the updater restores it.",
                      stampFile, e.what());
        return {};
    }

    // Trimming comes before the length check: 14 digits and a line break are 15 characters and
    // would otherwise be refused.
    stdext::trim(content);
    if (content.size() != stampLength) {
        g_logger.info("Client build stamp at '{}' is not {} characters; this client will report no version.", stampFile,
                      stampLength);
        return {};
    }
    // The range test takes ASCII digits only and, unlike std::isdigit, is defined for negative
    // char values.
    for (const char c : content) {
        if (c < '0' || c > '9') {
            g_logger.info("Client build stamp at '{}' is not all digits; this client will report no version.",
                          stampFile);
            return {};
        }
    }
    return content;
}

} // namespace clientversion
