// The profile case table (profile_cases.cpp) on our own profile code, on
// real files in a sandbox's Windows directory. The same table runs on the
// real profile functions under Wine (tests/win32/programs/profile_conformance.cpp).
// Besides the table's checks: a write that changes nothing leaves the file
// as it was (not rewritten), one on a missing file makes nothing, and no
// write leaves anything beside the file but its lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/profile_cases.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using profile_cases::Backend;
using profile_cases::Case;
using profile_cases::Difference;

namespace {

class ProfileCases : public testing::Test {
protected:
    ProfileCases() {
        const char* saved = std::getenv("LOADER_WINDIR");
        hadWindir_ = saved != nullptr;
        if (saved) savedWindir_ = saved;
        setenv("LOADER_WINDIR", drives_.C("WINDOWS").c_str(), 1);
        mkdir(drives_.C("WINDOWS").c_str(), 0700);
    }
    ~ProfileCases() override {
        if (hadWindir_)
            setenv("LOADER_WINDIR", savedWindir_.c_str(), 1);
        else
            unsetenv("LOADER_WINDIR");
    }

    DriveSandbox drives_;

private:
    bool hadWindir_;
    std::string savedWindir_;
};

// What only the POSIX back end can be asked about a write.
class HostFiles : public profile_cases::Observer {
public:
    explicit HostFiles(std::string windir) : windir_(std::move(windir)) {}

    std::vector<std::string> BeforeWrite(const Case&, const std::string& fileName) override {
        existed_ = lstat(Path(fileName).c_str(), &before_) == 0;
        return {};
    }

    std::vector<std::string> AfterWrite(const Case& row, const std::string& fileName) override {
        std::vector<std::string> problems;
        struct stat now;
        bool exists = lstat(Path(fileName).c_str(), &now) == 0;
        if (existed_ && row.before == row.after && exists &&
            (now.st_ino != before_.st_ino || now.st_mtim.tv_sec != before_.st_mtim.tv_sec ||
             now.st_mtim.tv_nsec != before_.st_mtim.tv_nsec))
            problems.push_back("a write that changes nothing rewrote the file");
        std::vector<std::string> beside = Beside();
        std::vector<std::string> expected;
        if (row.after) expected.push_back(fileName);
        if (beside != expected) {
            std::string names;
            for (const std::string& n : beside) names += " " + n;
            problems.push_back("the Windows directory holds" + (names.empty() ? std::string(" nothing") : names));
        }
        return problems;
    }

private:
    std::string Path(const std::string& fileName) const { return windir_ + "/" + fileName; }

    // The names in the Windows directory but the lock files.
    std::vector<std::string> Beside() const {
        std::vector<std::string> names;
        for (const std::string& name : ListDirectory(windir_)) {
            bool lock = name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".lock") == 0;
            if (name != "." && name != ".." && !lock) names.push_back(name);
        }
        return names;
    }

    std::string windir_;
    bool existed_ = false;
    struct stat before_ = {};
};

TEST_F(ProfileCases, EveryRowAsExpected) {
    HostFiles host(drives_.C("WINDOWS"));
    profile_cases::Report report = profile_cases::RunAll(Backend::Posix, &host);
    for (const std::string& failure : report.failures) ADD_FAILURE() << failure;
    std::cout << profile_cases::Summary(report, Backend::Posix);
    EXPECT_EQ(report.rows, profile_cases::Cases().size());
}

// Only the differences decided on are in the table, each shown by a row,
// and row names are unique, so that a failure names one row.
TEST(ProfileCaseTable, NamesEachDeliberateDifferenceAndEveryRowOnce) {
    std::set<Difference> shown;
    std::set<std::string> names;
    for (const Case& row : profile_cases::Cases()) {
        EXPECT_EQ(profile_cases::CheckRow(row), "") << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
        if (row.difference != Difference::None) shown.insert(row.difference);
    }
    EXPECT_EQ(shown, (std::set<Difference>{Difference::EmptyValueReadsZero, Difference::EverySectionDeleted,
                                           Difference::ByteOrderMarkIsText, Difference::DecimalDigitsOnly}));
    EXPECT_LT(profile_cases::Cases().size(), 1000u) << "file names pcase000.ini to pcase999.ini";
}

}  // namespace
