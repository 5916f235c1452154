// The order of a save's durable steps, seen through the save-step listener:
// a crash at any point must find either the old bytes or the new ones on
// the device. Builds for Windows too (no POSIX here).
#include <filesystem>
#include <functional>
#include <vector>

#include "document_file.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// Records the steps of the saves made while it lives.
class StepRecorder {
public:
    StepRecorder()
    {
        set_save_step_listener([this](const SaveStep& step) { steps.push_back(step); });
    }
    ~StepRecorder() { set_save_step_listener(nullptr); }
    StepRecorder(const StepRecorder&) = delete;
    StepRecorder& operator=(const StepRecorder&) = delete;

    // The index of the first step of `kind` matching, or -1.
    [[nodiscard]] long find(SaveStep::Kind kind, const std::function<bool(const SaveStep&)>& matches) const
    {
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].kind == kind && matches(steps[i]))
                return static_cast<long>(i);
        return -1;
    }

    std::vector<SaveStep> steps;
};

std::string listed(const std::vector<SaveStep>& steps)
{
    std::string text;
    for (const SaveStep& step : steps)
        text += (step.kind == SaveStep::Kind::sync ? "sync " + step.path : "replace " + step.path + " -> " + step.to)
                + "\n";
    return text;
}

TEST(SaveSteps, NothingIsPutInPlaceOrOverwrittenBeforeItsCopyIsSynced)
{
    struct Row {
        const char* name;
        std::function<void(const TempFolder&, const std::string& doc)> setup;
        bool in_place;  // rewritten in place, with a recovery copy of the old bytes first
    };
    const Row rows[] = {
        {"a new file", [](const TempFolder&, const std::string&) {}, false},
        {"an existing file, replaced by a rename",
         [](const TempFolder&, const std::string& doc) { write_bytes(doc, "old text"); }, false},
        {"a file with a second hard link, rewritten in place",
         [](const TempFolder& folder, const std::string& doc) {
             write_bytes(doc, "old text");
             std::filesystem::create_hard_link(doc, folder / "other-name.md");
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        std::string doc = folder / "doc.md";
        row.setup(folder, doc);
        StepRecorder recorder;
        auto saved = write_document(doc, "new text");
        ASSERT_TRUE(saved.ok()) << saved.error();
        ASSERT_EQ(read_bytes(doc), "new text");
        const auto& steps = recorder.steps;
        SCOPED_TRACE("steps:\n" + listed(steps));

        // Whatever is renamed into place was synced under its temporary name.
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].kind != SaveStep::Kind::replace)
                continue;
            long synced = recorder.find(SaveStep::Kind::sync,
                                        [&](const SaveStep& s) { return s.path == steps[i].path; });
            EXPECT_TRUE(synced >= 0 && static_cast<size_t>(synced) < i)
                << steps[i].path << " was put at " << steps[i].to << " without being synced first";
        }

        long sidecar_in_place = recorder.find(
            SaveStep::Kind::replace, [&](const SaveStep& s) { return s.to == recovery_sidecar_paths(doc).front(); });
        long document_synced = recorder.find(SaveStep::Kind::sync, [&](const SaveStep& s) { return s.path == doc; });
        long document_replaced = recorder.find(SaveStep::Kind::replace, [&](const SaveStep& s) { return s.to == doc; });
        if (row.in_place) {
            EXPECT_LT(document_replaced, 0) << "a hard-linked file must not be replaced";
            ASSERT_GE(sidecar_in_place, 0) << "no recovery copy was put in place";
            ASSERT_GE(document_synced, 0) << "the new bytes were never synced";
            EXPECT_LT(sidecar_in_place, document_synced) << "the recovery copy came after the overwrite";
            EXPECT_EQ(read_bytes(folder / "other-name.md"), "new text");
            EXPECT_FALSE(std::filesystem::exists(recovery_sidecar_paths(doc).front()))
                << "the recovery copy outlived the save";
        } else {
            EXPECT_LT(sidecar_in_place, 0);
            EXPECT_GE(document_replaced, 0) << "the new bytes never reached the document's name";
        }
    }
}

}  // namespace
}  // namespace tessary::core
