/*
 * Checks how the client's build stamp is read from a file in the mounted game directory, comparing
 * both the returned text and the exact line printed to standard output, since an unusable stamp
 * yields an empty string plus a message.
 */
#include "engine/resources/ClientVersion.h"

#include "tests/engine/resources/ResourcesFixture.h"

#include <string>

namespace {

const std::string notLong =
    "Client build stamp at '/version.txt' is not 14 characters; this client will report no version.\n";
const std::string notDigits =
    "Client build stamp at '/version.txt' is not all digits; this client will report no version.\n";

TEST_F(ResourcesTest, BuildStampIsFourteenDigitsAfterTrimming)
{
    mount("game");
    struct Case
    {
        const char* content;
        const char* stamp;
        std::string log;
    };
    // Length is judged after trimming the ends and before the digit check: the stamp with an inner
    // space has 15 characters and gets the length message, while the one with a leading minus has
    // exactly 14 and gets the digit message.
    const Case cases[] = {
        {"20261215192100\n", "20261215192100", ""},
        {" \t20261215192100\r\n\v\f", "20261215192100", ""},
        {"", "", notLong},
        {" \n\t ", "", notLong},
        {"2026121519210a", "", notDigits},
        {"202612151921001", "", notLong},
        {"2026 1215192100", "", notLong},
        {"-2026121519210", "", notDigits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.content + "'");
        // Rewriting one file per case also shows that readStamp() reads it afresh on each call.
        m_dir.write("game/version.txt", c.content);
        testing::internal::CaptureStdout();
        EXPECT_EQ(clientversion::readStamp(), c.stamp);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
    }
}

TEST_F(ResourcesTest, MissingBuildStampIsReportedOnEveryCall)
{
    const std::string log = "No client build stamp at '/version.txt' (unable to open file '/version.txt': " +
                            std::string(PHYSFS_getErrorByCode(PHYSFS_ERR_NOT_FOUND)) +
                            "); this client will report no version and will be refused at sign-in until the "
                            "updater restores it.\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(clientversion::readStamp(), "");
    EXPECT_EQ(clientversion::readStamp(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), log + log);
}

} // namespace
