#include "App/Attachments/PdfPagesProcess.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The previews of these tests read PDFs with the program built in this tree: it lies beside the
// app, not beside the tests.
class BuiltPdfPagesProgram final : public ::testing::Environment {
public:
    void SetUp() override { PdfPagesProcess::setCommand({QStringLiteral(ORVANE_PDF_PAGES_PROGRAM), {}}); }
};

[[maybe_unused]] const auto *const kBuiltPdfPagesProgram = ::testing::AddGlobalTestEnvironment(new BuiltPdfPagesProgram);

} // namespace
} // namespace orvane
