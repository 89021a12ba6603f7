// What the simulated card's tests on both systems share: a scratch folder
// with a state file in it, the file's contents and the folder's names, and
// the environment set for one test.
#pragma once

#include "StateFile.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace simulator::statefiletest {

namespace fs = std::filesystem;

inline std::string Contents(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Put(const fs::path &file, const std::string &text) {
    std::ofstream(file, std::ios::binary) << text;
}

inline std::vector<std::string> Names(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets variables for one test and puts them back after.
class Environment {
public:
    void Set(const char *name, const char *value) {
        const char *old = std::getenv(name);
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        SetVariable(name, value ? value : "");
    }
    ~Environment() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            SetVariable(it->first.c_str(), it->second ? *it->second : "");
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

inline const CardCode Written{0xA1, 0xB2, 0xC3, 0xD4};
inline const std::string WrittenText = "A1B2C3D4\n";

class SimulatedCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / (std::string("simulated-card-") + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        state = folder / "card";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Saves, and returns what the simulator said.
    std::string SaveSaying(const fs::path &file, bool expected) {
        ::testing::internal::CaptureStderr();
        const bool saved = SaveCardCode(file, Written);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(saved, expected) << said;
        return said;
    }

    fs::path folder;
    fs::path state;
};

// The system's own words, as a line of the simulator's quotes them, for a
// folder that cannot be made under a plain file. Each system's half has its
// own.
void WordsForAFolderUnderAFile(std::u8string &words);

} // namespace simulator::statefiletest
