#include "codepages/ModeTranslation.h"

#include "codepages/ByteMapPlan.h"

#include <array>

namespace qts {

namespace {

// The letters of CP866 and Windows-1251 lie in runs of the same order; KOI8-R orders its
// letters by the Latin ones they sound like, and they fill four rows of each page, Ё and ё
// two more. The kernels' speed rests on this.
constexpr ByteMapPlan modePlan(ConversionMode mode) noexcept {
    return planByteMap(lettersOnlyMap(sourceCodePage(mode), targetCodePage(mode), modeRule(mode).alphabet));
}
static_assert(modePlan(ConversionMode::DosToWin).kernel == ByteMapPlan::Kernel::RowOffsets);
static_assert(modePlan(ConversionMode::WinToDos).kernel == ByteMapPlan::Kernel::RowOffsets);
static_assert(modePlan(ConversionMode::DosToKoi8).kernel == ByteMapPlan::Kernel::NibbleRows &&
              modePlan(ConversionMode::DosToKoi8).nibbleRows.count == 6);
static_assert(modePlan(ConversionMode::Koi8ToDos).kernel == ByteMapPlan::Kernel::NibbleRows &&
              modePlan(ConversionMode::Koi8ToDos).nibbleRows.count == 6);

} // namespace

void translateBlock(ConversionMode mode, std::span<std::uint8_t> block) noexcept {
    // Built once, at the first block, and never changed after: one set serves every thread.
    static const std::array<Transcoder, conversionModeCount> transcoders{
        Transcoder(modeRule(ConversionMode::DosToWin)), Transcoder(modeRule(ConversionMode::WinToDos)),
        Transcoder(modeRule(ConversionMode::DosToKoi8)), Transcoder(modeRule(ConversionMode::Koi8ToDos))};
    const auto key = static_cast<std::size_t>(mode);
    if (key < 1 || key > transcoders.size()) return;
    transcoders[key - 1].convert(block, block, wholeStream);
}

} // namespace qts
