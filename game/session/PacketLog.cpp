/*
 * Formats one failed server message as a text record and appends it to a size-capped, private log.
 * Each call opens the file anew; an empty write directory or a failed open drops the record
 * silently.
 */
#include "game/session/PacketLog.h"

#include "engine/core/RollingFile.h"
#include "engine/resources/ResourceManager.h"

#include <fmt/core.h>

#include <filesystem>

void PacketLog::appendFailure(int unread, int readPos, uint16_t protocolVersion, int opcode, int previousOpcode,
                              std::string_view what, std::string_view bytes)
{
    const std::string writeDir = g_resources.getWriteDir();
    if (writeDir.empty())
        return;
    RollingFile file(Cap, RollingFile::Access::Private, RollingFile::Roll::BeforePassingCap);
    if (file.open(std::filesystem::path(writeDir) / FileName))
        return;
    // Each opcode goes in twice, for the hex and decimal fields of RecordFormat.
    const std::string record = fmt::format(fmt::runtime(RecordFormat), unread, readPos, protocolVersion, opcode, opcode,
                                           previousOpcode, previousOpcode, what, bytes);
    file.append(std::string_view(record).substr(0, Cap));
}
