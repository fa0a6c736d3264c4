// The layers as the includes make them: below ui/ nothing includes Qt, and every layer of
// src/ includes only itself and the layers under it (platform, core, report, meters,
// acquisition, app, from the bottom up). The command-line tools sit on src/ and include
// nothing of the desktop. The rule is checked on a table of lines, then on the whole tree.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kestrion {
namespace {

// The layers of src/, bottom first.
constexpr std::array<const char*, 6> kLayers = {"platform", "core",        "report",
                                                "meters",   "acquisition", "app"};

std::optional<int> LayerRank(const std::string& name) {
    for (std::size_t i = 0; i < kLayers.size(); ++i)
        if (name == kLayers[i])
            return static_cast<int>(i);
    return std::nullopt;
}

// Where a file sits: a layer of src/ (its rank), or the command-line tools.
struct structPlace {
    std::optional<int> layer;
    bool tools = false;
};

// What is wrong with one line of a file at `place`; empty when nothing is.
std::string LineViolation(const structPlace& place, const std::string& line) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::smatch match;
    if (!std::regex_search(line, match, include))
        return {};
    const std::string target = match[2];
    const bool angled = match[1] == "<";
    // Qt's headers: <QWidget>, <QtCore/QObject>, <qdrawutil.h> and the like.
    static const std::regex qt(R"(^(Q[A-Za-z]+|Qt[A-Za-z]*/.*|q[a-z]+\.h)$)");
    if (angled && std::regex_match(target, qt))
        return "includes the Qt header <" + target + ">";
    if (angled)
        return {};
    const std::string top = target.substr(0, target.find('/'));
    if (top == "ui")
        return "includes the desktop's " + target;
    if (place.layer) {
        const std::optional<int> rank = LayerRank(top);
        if (rank && *rank > *place.layer)
            return "includes " + target + " from the layer above it";
    }
    return {};
}

TEST(Layering, TheRuleRefusesWhatGoesUpOrReachesQt) {
    const structPlace report{2, false};
    const structPlace tools{std::nullopt, true};
    struct Case {
        structPlace place;
        const char* line;
        bool refused;
    };
    const Case cases[] = {
        {report, "#include \"core/Great.h\"", false},
        {report, "#include \"report/Measurement.h\"", false},
        {report, "#include \"meters/SwitchBoard.h\"", true},
        {report, "#include \"app/ReportGraph.h\"", true},
        {report, "  #  include <QString>", true},
        {report, "#include <QtCore/QObject>", true},
        {report, "#include <qdrawutil.h>", true},
        {report, "#include <vector>", false},
        {report, "// #include <QString> is what the desktop does", false},
        {tools, "#include \"app/HeadlessFrame.h\"", false},
        {tools, "#include \"ui/shell/MainFrame.h\"", true},
        {tools, "#include <QApplication>", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!LineViolation(c.place, c.line).empty(), c.refused) << c.line;
}

TEST(Layering, NoFileBelowTheDesktopBreaksTheRule) {
    const std::filesystem::path root =
        std::filesystem::path(KESTRION_TEST_DATA).parent_path().parent_path();
    ASSERT_TRUE(std::filesystem::exists(root / "src")) << root;
    std::vector<std::string> violations;
    std::size_t files = 0;
    const auto check = [&](const std::filesystem::path& folder, const structPlace& place) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string why = LineViolation(place, line);
                if (!why.empty())
                    violations.push_back(std::filesystem::relative(entry.path(), root).string() +
                                         ":" + std::to_string(number) + ": " + why);
            }
        }
    };
    for (std::size_t i = 0; i < kLayers.size(); ++i)
        check(root / "src" / kLayers[i], {static_cast<int>(i), false});
    check(root / "tools", {std::nullopt, true});
    EXPECT_GT(files, 100u) << "the tree was not found where it should be";
    std::ostringstream list;
    for (const std::string& v : violations) list << "\n  " << v;
    EXPECT_TRUE(violations.empty()) << list.str();
}

}  // namespace
}  // namespace kestrion
