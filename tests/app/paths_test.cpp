// The resource and per-user data folders.
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "app/runtime_paths.h"

namespace fs = std::filesystem;
using runtime_paths_detail::data_root_from;
using runtime_paths_detail::DataRootInputs;

namespace {

// A home lookup that must not be reached: LOCALAPPDATA alone decides.
fs::path no_home() {
    // Throwing makes a forbidden call visible: the exception escapes data_root_from and fails the
    // EXPECT_EQ rows. The same function also stands for an unknown home in the row that expects a
    // failure.
    throw std::logic_error("home folder consulted");
}

#ifndef _WIN32
// One row of the rule table. The variables are plain strings here, so an unset one is written as
// "". Turning a really unset variable into a path is covered by ReadsTheRealEnvironment below.
struct DataRootCase {
    const char* name;
    const char* local_app_data;
    const char* xdg_data_home;
    const char* expected;  // nullptr: the lookup must fail
    // When false, no_home replaces the lookup: with a path in expected it proves the home is not
    // consulted, with nullptr it makes the lookup fail.
    bool home_known = true;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name on a
// failure. Without it the struct would be shown as raw bytes.
void PrintTo(const DataRootCase& c, std::ostream* os) {
    *os << c.name;
}

class DataRootRules : public ::testing::TestWithParam<DataRootCase> {};

TEST_P(DataRootRules, PicksTheFolder) {
    const DataRootCase& c = GetParam();
    DataRootInputs inputs;
    inputs.local_app_data = c.local_app_data;
    inputs.xdg_data_home = c.xdg_data_home;
    inputs.home = c.home_known ? std::function<fs::path()>([] { return fs::path("/home/ana"); })
                               : std::function<fs::path()>(no_home);
    // A null expected must take its own branch, because no fs::path may be built from a null
    // pointer. Any exception type is accepted.
    if (c.expected == nullptr) {
        EXPECT_ANY_THROW(data_root_from(inputs));
    } else {
        EXPECT_EQ(data_root_from(inputs), fs::path(c.expected));
    }
}

// The rows fix the order of choice: an absolute LOCALAPPDATA, then an absolute XDG_DATA_HOME, then
// .local/share under the home folder. A value that is empty or relative is passed over, not joined
// to the working folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataRootRules,
    ::testing::Values(
        DataRootCase{"AbsoluteLocalAppData", "/srv/local", "", "/srv/local/Vantoline Studio",
                     false},
        DataRootCase{"AbsoluteWinsOverXdg", "/srv/local", "/xdg", "/srv/local/Vantoline Studio",
                     false},
        // A folder that does not exist is used unchanged (and, see below, not created).
        DataRootCase{"MissingFolderKept", "/no/such/folder", "", "/no/such/folder/Vantoline Studio",
                     false},
        DataRootCase{"Unset", "", "", "/home/ana/.local/share/Vantoline Studio"},
        DataRootCase{"Relative", "AppData", "", "/home/ana/.local/share/Vantoline Studio"},
        // No trimming: a leading blank makes the value relative, so it is ignored.
        DataRootCase{"LeadingBlank", " /srv/local", "", "/home/ana/.local/share/Vantoline Studio"},
        DataRootCase{"XdgAbsolute", "", "/xdg/data", "/xdg/data/Vantoline Studio"},
        DataRootCase{"XdgRelative", "", "data", "/home/ana/.local/share/Vantoline Studio"},
        DataRootCase{"RelativeAndNoHome", "AppData", "", nullptr, false}),
    [](const ::testing::TestParamInfo<DataRootCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique, so new rows must keep to that.
        return std::string(info.param.name);
    });
#endif

// Sets or removes environment variables for one test and restores them afterwards.
class ScopedEnv {
  public:
    // An empty optional means the variable did not exist, so it is removed again rather than left
    // as an empty string. Being a destructor, this also runs when an ASSERT leaves the test early.
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    // Only the first call for a name saves the old value. A second one, such as the repeated HOME
    // settings below, would otherwise save the test's own value and restore that. An empty
    // optional removes the variable, while "" sets it to empty.
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name.c_str());
            // The text is copied at once, since the pointer from getenv may become invalid when
            // setenv changes the variable.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

// DATA_ROOT is a stored value while data_root() computes afresh, so they agree only if the
// environment is as it was at the start. Tests that change it must therefore restore it.
TEST(DataRoot, ComputedBeforeMainFromTheStartingEnvironment) {
    // Nothing in this suite has touched the environment yet when the folder was made.
    EXPECT_EQ(DATA_ROOT, data_root());
    EXPECT_TRUE(DATA_ROOT.is_absolute());
    EXPECT_EQ(DATA_ROOT.filename(), fs::path("Vantoline Studio"));
}

#ifndef _WIN32
TEST(DataRoot, ReadsTheRealEnvironment) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Only the temporary folder exists. These two subfolders are never made by the test, which
    // gives the exists checks at the end their meaning.
    const fs::path home = fs::path(tmp.path().toStdString()) / "home";
    const fs::path local = fs::path(tmp.path().toStdString()) / "local app data";
    const fs::path home_rule = home / ".local" / "share" / "Vantoline Studio";

    struct Case {
        std::optional<std::string> local_app_data;
        fs::path expected;
    };
    const Case cases[] = {
        {local.string(), local / "Vantoline Studio"},
        {std::nullopt, home_rule},
        {std::string(), home_rule},
        {std::string("AppData"), home_rule},
    };
    for (const Case& c : cases) {
        // Built inside the loop, so each row's changes are undone before the next row starts.
        ScopedEnv env;
        env.set("HOME", home.string());
        // An absolute XDG_DATA_HOME on the machine running the tests would win over the home rule
        // and break the last three rows.
        env.set("XDG_DATA_HOME", std::nullopt);
        env.set("LOCALAPPDATA", c.local_app_data);
        EXPECT_EQ(data_root(), c.expected) << c.local_app_data.value_or("<unset>");
    }
    // Only reading: neither candidate was created.
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(fs::exists(home));
}

TEST(DataRoot, HomeFolderWithoutHomeVariableComesFromTheAccount) {
    // One object spans all three rounds; the original HOME is saved in the first and comes back at
    // the end of the test.
    ScopedEnv env;
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/home")}) {
        env.set("HOME", value);
        const fs::path home = runtime_paths_detail::home_folder();
        EXPECT_TRUE(home.is_absolute()) << home;
    }
}
#endif

#ifdef __linux__
// Checks that RESOURCE_ROOT is the folder of the running program. Started again by the
// test below from elsewhere, it also writes the folder it saw into the named file.
TEST(ResourceRoot, IsTheFolderOfTheRunningExecutable) {
    EXPECT_TRUE(RESOURCE_ROOT.is_absolute());
    // Equality with its own canonical form shows that no link, "." or ".." is left in the path.
    EXPECT_EQ(RESOURCE_ROOT, fs::canonical(RESOURCE_ROOT));
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_TRUE(fs::is_regular_file(RESOURCE_ROOT / exe.filename()));
    // The variable is set by the parent test for its child process; in an ordinary run it is
    // normally absent and nothing is written.
    if (const char* out = std::getenv("VANTOLINE_TEST_RESOURCE_ROOT_OUT")) {
        std::ofstream(out) << RESOURCE_ROOT.string();
    }
}

TEST(ResourceRoot, IndependentOfWorkingFolderAndLinks) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path base = tmp.path().toStdString();
    const fs::path elsewhere = base / "another working folder";
    fs::create_directories(elsewhere);
    const fs::path real_exe = fs::read_symlink("/proc/self/exe");
    const fs::path link = base / "linked" / "program";
    fs::create_directories(link.parent_path());
    fs::create_symlink(real_exe, link);

    // Started by its real path and through a link in another folder, each time from a
    // working folder that is neither.
    for (const fs::path& program : {real_exe, link}) {
        const fs::path out = base / "seen.txt";
        // Without this, a second child that wrote nothing would pass on the first child's answer.
        fs::remove(out);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VANTOLINE_TEST_RESOURCE_ROOT_OUT", QString::fromStdString(out.string()));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(QString::fromStdString(elsewhere.string()));
        // The filter keeps the child to the one test that reports. Without it the child would run
        // this test too and start further children without end.
        child.start(QString::fromStdString(program.string()),
                    {"--gtest_filter=ResourceRoot.IsTheFolderOfTheRunningExecutable"});
        // False means the child did not start or was still running after 60 seconds; its exit code
        // would then tell nothing.
        ASSERT_TRUE(child.waitForFinished(60000)) << program;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        std::ifstream in(out);
        std::string seen;
        // If the file is missing, seen stays empty and the comparison below fails with the
        // program's name.
        std::getline(in, seen);
        EXPECT_EQ(fs::path(seen), RESOURCE_ROOT) << "started as " << program;
    }
}
#endif
