#pragma once

#include "engine/resources/ResourceManager.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <string>

// A started file-system library with nothing mounted, a fresh resource manager and a temporary
// directory, per test. The library is process-wide, so it is shut down again after each test.
class ResourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr)) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        PHYSFS_permitSymbolicLinks(1);
    }

    void TearDown() override { PHYSFS_deinit(); }

    // The temporary directory as a mount name, with a trailing "/".
    std::string dirName(const std::string& relative = "") const
    {
        std::string name = (m_dir.path() / relative).string();
        if (name.back() != '/')
            name += '/';
        return name;
    }

    // Mounts a sub-directory of the temporary directory (created when missing) at the end.
    void mount(const std::string& relative)
    {
        std::filesystem::create_directories(m_dir / relative);
        ASSERT_TRUE(m_resources.addSearchPath(dirName(relative), false));
    }

    testing_support::TempDir m_dir;
    ResourceManager m_resources;
};

// A resources test whose write directory is the mounted sub-directory "w".
class WritableResourcesTest : public ResourcesTest
{
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        std::filesystem::create_directories(m_dir / "w");
        ASSERT_TRUE(PHYSFS_setWriteDir(dirName("w").c_str()));
        mount("w");
    }
};
