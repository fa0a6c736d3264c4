// Opening a report looks at what the path names before reading: a pipe, a device, a folder
// or a file larger than any report fails at once, with one line that names the file, and
// the document stays as it was constructed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/Text.h"
#include "report/ReportDocument.h"
#include "report/ReportTestSupport.h"
#include "support/WaitingPipe.h"

namespace kestrion {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(ReportOpenPath, WhatIsNoRegularFileOfAReportsSizeFailsAtOnce) {
    test::TempFolder folder;
    test::CWaitingPipe pipe(folder.Path() / "pipe.ksr", milliseconds(3000));
    const fs::path huge = folder.Path() / "huge.ksr";
    std::ofstream(huge, std::ios::binary).put('V');
    fs::resize_file(huge, kMaxReportFileBytes + 1);  // sparse: no room taken on the disk
    struct Case {
        const char* name;
        fs::path path;
        const char* why;
    };
    const Case cases[] = {
        {"a pipe", pipe.Path(), "is a pipe, not a report file."},
        {"a device", "/dev/zero", "is a device, not a report file."},
        {"a folder", folder.Path(), "is a folder, not a report file."},
        {"a file larger than any report", huge, "is too large to be a report file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKestrionDoc doc;
        const auto start = steady_clock::now();
        EXPECT_EQ(doc.OnOpenDocument(c.path.u16string()), OpenResult::Failed);
        EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
        const std::string error = ToUtf8(doc.GetLastFileError());
        EXPECT_NE(error.find("'" + c.path.string() + "' " + c.why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(doc.GetPathName(), u"");
        EXPECT_EQ(doc.store.Count(), 0);
    }
}

// The type is that of what a link leads to: a link to a report opens it.
TEST(ReportOpenPath, ALinkToAReportOpensTheReport) {
    test::TempFolder folder;
    const fs::path link = folder.Path() / "link.ksr";
    fs::create_symlink(test::FixturePath("pc_v5.ksr"), link);
    CKestrionDoc viaLink;
    ASSERT_EQ(viaLink.OnOpenDocument(link.u16string()), OpenResult::Opened)
        << ToUtf8(viaLink.GetLastFileError());
    CKestrionDoc direct;
    ASSERT_EQ(direct.OnOpenDocument(test::FixturePath("pc_v5.ksr").u16string()),
              OpenResult::Opened);
    test::ExpectSameStore(viaLink.store, direct.store);
}

}  // namespace
}  // namespace kestrion
