#pragma once

#include "codepages/RepairChain.h"
#include "codepages/RepairKernel.h"
#include "codepages/TextPlausibility.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qts {

// A chain found in a text, and why: the text it gives back is far more plausible than the
// text as it stands.
struct RepairVerdict {
    const RepairKernel* kernel; // the chain's undoing, owned by the RepairDecision
    Plausibility restored;      // of the text given back
    Plausibility standing;      // of the text as it stands, read in the page that explains it best
    std::uint64_t lost;         // characters of the evidence the chain lost
};

// Decides whether a text went through a chain of wrong readings, and which, from the same
// evidence detection weighs (DetectionEvidence: up to a MiB of the stretches beyond ASCII).
// Every chain of repairChains() is a candidate; a candidate stays only when the whole
// evidence reads back as its codewords (undoing it and doing it again gives the evidence).
// The candidates' restored texts are scored with plausibilityOf: the one whose text and
// chain are the most likely (the lowest cost, with a little for each character the chain
// lost and for a second reading) is taken only when its text reads as text on its own
// (readsAsText, the bound detection uses) and it is far more plausible than the text as it
// stands, read in the page that explains it best: its cost lower by a share of the cost as
// it stands (a larger one where that reads as text too and the chain's text has fewer
// letters), and by a few nats at least for a short text. Clean text reads best as it
// stands, so it is never repaired. Where no chain makes the whole evidence, the chains that
// make a long first part of it are weighed on that part alone: a damaged text with another
// pasted in after it. The kernels are built at the first decision and kept for the next.
class RepairDecision {
public:
    // Far more plausible: the restored text costs less than the text as it stands by at
    // least this share of it, and by at least minimumGain nats.
    static constexpr double gainShare = 0.03;
    static constexpr double minimumGain = 4.0;
    // Where the text as it stands reads as text and the chain's text has fewer letters, the
    // share is this.
    static constexpr double lettersLostGainShare = 0.15;
    // The text a chain gives back must read as text on its own, unless the chain lost at least
    // one character in this many of it.
    static constexpr double fragmentShare = 8.0;
    // Only the first bytes of the evidence are scored, as they are undone: more text would
    // change no verdict.
    static constexpr std::size_t scoredBytes = 64 * 1024;
    // Where no chain makes the whole evidence, one that makes a first part of at least this
    // share of it (one in firstPartShare) may be taken for that part.
    static constexpr std::size_t firstPartShare = 4;

    RepairDecision();
    ~RepairDecision();
    RepairDecision(const RepairDecision&) = delete;
    RepairDecision& operator=(const RepairDecision&) = delete;

    // The chain the evidence went through; none for clean text (or too little to tell).
    std::optional<RepairVerdict> decide(std::span<const std::uint8_t> evidence);

    // Of two single-byte pages that detection could not choose between for text no chain
    // made, the one that reads a letter wherever the other reads a sign and the same
    // character everywhere else ("У" where MAC-CYRILLIC reads CP1251's D3h as "”"); none
    // where they differ otherwise.
    std::optional<CodePage> pageOfLetters(std::span<const std::uint8_t> evidence, CodePage a, CodePage b);

private:
    const RepairKernel& kernelAt(std::size_t index);
    // A chain that can have made the first `bytes` of the evidence, losing `lost` characters there.
    struct MadeBy {
        std::size_t chain; // its index in repairChains()
        std::size_t bytes;
        std::uint64_t lost;
    };
    // The text as it stands, read in the page that explains it best; none where no page can
    // read it.
    std::optional<Plausibility> standingOf(std::span<const std::uint8_t> bytes);
    // Of the chains `candidates`, each of which can have made `made`: the one that explains it
    // best, if it passes.
    std::optional<RepairVerdict> weigh(std::span<const std::uint8_t> made, std::span<const MadeBy> candidates);

    std::vector<std::unique_ptr<RepairKernel>> kernels_; // in the order of repairChains()
    std::vector<std::uint8_t> restored_;
    std::u32string text_;
    std::u32string bestText_;
};

} // namespace qts
