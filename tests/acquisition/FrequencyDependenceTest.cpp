// Dual-frequency runs: naming and linking each new LF or HF reading, and the end-of-cycle
// processing that corrects both readings of a pair and adds the frequency-dependence record.
#include <gtest/gtest.h>

#include "ProcessingFixture.h"

namespace kestrion::testing {
namespace {

CMeasurement PairPart(std::int64_t id, const std::u16string& name, double corrected) {
    CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, corrected, At(10, 0, 0), name);
    record.recordId = id;
    return record;
}

// Each case builds an LF and an HF record and checks the dependence record; worked example: 100 ×
// (2.0e-4 − 1.9e-4) / 2.0e-4 = 5.0, while an HF that rises to 2.2e-4 gives −10.0. The name is the
// HF name with its first "(HF)" removed plus " FD %". A zero LF gives value 0 and the suffix
// "LF:0". An id of -1 on either side gives a no-match name, and the LF one is checked first when
// both are missing.
TEST(ComputeFrequencyDependenceTest, NamesAndValuesThePair) {
    struct Case {
        const char* label;
        std::int64_t lfId;
        double lfValue;
        std::int64_t hfId;
        std::u16string hfName;
        double hfValue;
        std::u16string name;
        double value;
    };
    const Case cases[] = {
        {"worked example", 1, 2.0e-4, 2, u"Soil3(HF)", 1.9e-4, u"Soil3 FD %", 5.0},
        {"rise at high frequency", 1, 2.0e-4, 2, u"Soil3(HF)", 2.2e-4, u"Soil3 FD %", -10.0},
        {"LF of zero", 1, 0.0, 2, u"Soil3(HF)", 1.9e-4, u"Soil3 FD %LF:0", 0.0},
        {"HF name without suffix", 1, 2.0e-4, 2, u"Soil3", 1.9e-4, u"Soil3 FD %", 5.0},
        {"only the first suffix goes", 1, 2.0e-4, 2, u"A(HF)B(HF)", 1.9e-4, u"AB(HF) FD %", 5.0},
        {"no LF", -1, 2.0e-4, 2, u"Soil3(HF)", 1.9e-4, u"No matching LF measurement!", 0.0},
        {"no HF", 1, 2.0e-4, -1, u"Soil3(HF)", 1.9e-4, u"No matching HF measurement!", 0.0},
        {"neither", -1, 2.0e-4, -1, u"Soil3(HF)", 1.9e-4, u"No matching LF measurement!", 0.0},
    };
    for (const Case& c : cases) {
        const CMeasurement lf = PairPart(c.lfId, u"Soil3(LF)", c.lfValue);
        const CMeasurement hf = PairPart(c.hfId, c.hfName, c.hfValue);
        // Whatever the case, the result is a valid susceptibility record with unit code 0,
        // complete flag 0 and record id -1, with the same figure as both measured and corrected
        // value.
        const CMeasurement fd = ComputeFrequencyDependence(lf, hf);
        EXPECT_EQ(fd.name, c.name) << c.label;
        EXPECT_NEAR(fd.measuredValue.ToDouble(), c.value, 1e-9) << c.label;
        EXPECT_NEAR(fd.correctedValue.ToDouble(), c.value, 1e-9) << c.label;
        EXPECT_EQ(fd.measurementType, MEAS_SUSCEPTIBILITY) << c.label;
        EXPECT_EQ(fd.unitCode, 0) << c.label;
        EXPECT_EQ(fd.kind, MEAS_SUSCEPTIBILITY) << c.label;
        EXPECT_EQ(fd.completeFlag, 0) << c.label;
        EXPECT_EQ(fd.recordId, -1) << c.label;
        EXPECT_TRUE(fd.IsValidRecord()) << c.label;
    }
}

class PairingTest : public ProcessingFixture {
protected:
    // A reading just taken at the given step kind, with the identifier the store will give it.
    CMeasurement NewReading(std::int64_t stepKind, double value) {
        // PairFrequencyRecord reads the step kind from the run state, so it is set there rather
        // than on the record.
        ArrangeState(seq).position.stepKind = stepKind;
        CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, value, At(10, 0, 0));
        // The id comes from NextId and the record is never added to the store, so two NewReading
        // calls in a row get the same id unless a test changes one.
        record.recordId = doc.store.NextId();
        return record;
    }
    // An earlier reading of the cycle, stored and pending.
    CMeasurement& Earlier(const std::u16string& name, std::int32_t frequency) {
        // Frequency 1 marks an LF reading and 2 an HF one, matching the (LF) and (HF) suffixes the
        // tests expect.
        CMeasurement& pending = PendSample(1e-4, At(9, 0, 0), name);
        pending.frequency = frequency;
        return pending;
    }
};

// A plain sample step returns true with no prompt, and the name and frequency stay as they were.
TEST_F(PairingTest, OtherStepKindsAreLeftAlone) {
    CMeasurement record = NewReading(CMD_SAMPLE, 1e-4);
    record.name = u"Rock";
    EXPECT_TRUE(seq.PairFrequencyRecord(record));
    EXPECT_EQ(record.name, u"Rock");
    EXPECT_EQ(record.frequency, 0);
    EXPECT_TRUE(op.shown.empty());
}

// With no earlier reading to pair with, the operator is asked for a name in an editable prompt
// with an empty field. The answer "Soil3" becomes "Soil3(LF)" or "Soil3(HF)", frequency 1 or 2 is
// set, and the reading stays unpaired (-1).
TEST_F(PairingTest, AFirstReadingAsksItsNameAndTakesItsSuffix) {
    struct Case {
        std::int64_t stepKind;
        const char16_t* message;
        const char16_t* name;
        std::int32_t frequency;
    };
    const Case cases[] = {
        {CMD_SAMPLE_LF, u"Please enter a name for the low frequency measurement.", u"Soil3(LF)", 1},
        {CMD_SAMPLE_HF, u"Please enter a name for the high frequency measurement.", u"Soil3(HF)",
         2},
    };
    for (const Case& c : cases) {
        op.shown.clear();
        // The group is emptied on each pass so the second case has no earlier reading that could
        // be offered as a partner.
        ArrangeState(seq).pendingGroup.clear();
        op.promptAnswers.push_back({kPromptProceed, u"Soil3", std::nullopt});
        CMeasurement record = NewReading(c.stepKind, 1e-4);
        EXPECT_TRUE(seq.PairFrequencyRecord(record));

        const auto prompts = op.ShownOf("prompt");
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].text, c.message);
        EXPECT_TRUE(prompts[0].idEditable);
        EXPECT_EQ(prompts[0].field, u"");
        EXPECT_EQ(record.name, c.name);
        EXPECT_EQ(record.frequency, c.frequency);
        EXPECT_EQ(record.pairedId, -1);
    }
}

// The first answer "Soil3" collides with the pending "Soil3(LF)", so a second prompt shows that
// name pre-filled. Exactly two prompts appear whatever the second answer is. Cancelling leaves an
// empty name, so only the suffix "(LF)" remains.
TEST_F(PairingTest, ANameInUseIsAskedAgainOnce) {
    struct Case {
        const char* label;
        int result;
        const char16_t* typed;  // nullptr: the pre-filled name is left as it is
        std::u16string name;
    };
    const Case cases[] = {
        {"a new name", kPromptProceed, u"Soil4", u"Soil4(LF)"},
        {"the same name confirmed", kPromptProceed, nullptr, u"Soil3(LF)"},
        {"cancelled", kPromptCancel, nullptr, u"(LF)"},
    };
    for (const Case& c : cases) {
        op.shown.clear();
        ArrangeState(seq).pendingGroup.clear();
        Earlier(u"Soil3(LF)", 1);
        op.promptAnswers.push_back({kPromptProceed, u"Soil3", std::nullopt});
        // Leaving the name unset models pressing OK on the pre-filled text, which keeps "Soil3"
        // even though it is already in use.
        PromptAnswer second;
        second.result = c.result;
        if (c.typed != nullptr)
            second.name = std::u16string(c.typed);
        op.promptAnswers.push_back(second);
        CMeasurement record = NewReading(CMD_SAMPLE_LF, 1e-4);
        EXPECT_TRUE(seq.PairFrequencyRecord(record)) << c.label;

        const auto prompts = op.ShownOf("prompt");
        ASSERT_EQ(prompts.size(), 2u) << c.label;
        EXPECT_EQ(prompts[1].text,
                  u"The name: \"Soil3\" exists! Enter a different name or click OK to use this "
                  u"name");
        EXPECT_EQ(prompts[1].field, u"Soil3");
        EXPECT_EQ(record.name, c.name) << c.label;
    }
}

// When an unpaired reading of the other frequency is pending, a selection list replaces the name
// prompt. Each entry ends in "\n". Choosing entry 0 gives the new reading the partner's base name
// with its own suffix and links both records through pairedId.
TEST_F(PairingTest, TheSecondReadingIsPairedWithTheChosenPartner) {
    struct Case {
        const char* label;
        std::int64_t earlierFrequency;
        std::u16string earlierName;
        std::int64_t stepKind;
        const char16_t* message;
        std::u16string name;
    };
    const Case cases[] = {
        {"LF then HF", 1, u"Soil3(LF)", CMD_SAMPLE_HF,
         u"Please select the Low Frequency sample name that is to be paired with the newly taken "
         u"High Frequency Measurement",
         u"Soil3(HF)"},
        {"HF then LF", 2, u"Soil3(HF)", CMD_SAMPLE_LF,
         u"Please select the High Frequency sample name that is to be paired with the newly "
         u"taken Low Frequency Measurement",
         u"Soil3(LF)"},
        {"partner without suffix", 1, u"Soil3", CMD_SAMPLE_HF,
         u"Please select the Low Frequency sample name that is to be paired with the newly taken "
         u"High Frequency Measurement",
         u"Soil3(HF)"},
    };
    for (const Case& c : cases) {
        op.shown.clear();
        ArrangeState(seq).pendingGroup.clear();
        // The store is cleared here because the new reading's id comes from NextId and must not
        // collide with earlier passes.
        doc.store.Clear();
        const std::int64_t partnerId =
            Earlier(c.earlierName, static_cast<std::int32_t>(c.earlierFrequency)).recordId;
        op.selectAnswers.push_back(0);
        CMeasurement record = NewReading(c.stepKind, 1e-4);
        EXPECT_TRUE(seq.PairFrequencyRecord(record)) << c.label;

        const auto selections = op.ShownOf("select");
        ASSERT_EQ(selections.size(), 1u) << c.label;
        EXPECT_EQ(selections[0].text, c.message) << c.label;
        EXPECT_EQ(selections[0].field, c.earlierName + u"\n") << c.label;
        EXPECT_EQ(record.name, c.name) << c.label;
        EXPECT_EQ(record.pairedId, partnerId) << c.label;
        EXPECT_EQ(seq.RunState().pendingGroup[0].pairedId, record.recordId) << c.label;
        EXPECT_TRUE(op.ShownOf("prompt").empty()) << c.label;
    }
}

// Of the four pending readings, the one already paired (77) and the HF one are left out. The list
// keeps group order, so answer 1 picks "Clay(LF)" and the new HF reading becomes "Clay(HF)".
TEST_F(PairingTest, OnlyUnpairedReadingsOfTheOtherFrequencyAreOffered) {
    CMeasurement& taken = Earlier(u"Old(LF)", 1);
    taken.pairedId = 77;
    Earlier(u"Other(HF)", 2);
    Earlier(u"Soil3(LF)", 1);
    Earlier(u"Clay(LF)", 1);
    op.selectAnswers.push_back(1);
    CMeasurement record = NewReading(CMD_SAMPLE_HF, 1e-4);
    ASSERT_TRUE(seq.PairFrequencyRecord(record));
    EXPECT_EQ(op.ShownOf("select")[0].field, u"Soil3(LF)\nClay(LF)\n");
    EXPECT_EQ(record.name, u"Clay(HF)");
}

// A selection of -1 makes PairFrequencyRecord return false and leaves both sides unlinked.
TEST_F(PairingTest, CancellingTheChoiceDropsTheReading) {
    Earlier(u"Soil3(LF)", 1);
    op.selectAnswers.push_back(-1);
    CMeasurement record = NewReading(CMD_SAMPLE_HF, 1e-4);
    EXPECT_FALSE(seq.PairFrequencyRecord(record));
    EXPECT_EQ(record.pairedId, -1);
    EXPECT_EQ(seq.RunState().pendingGroup[0].pairedId, -1);
}

// A zero LF reading shows a "Warning!" message with the warning icon but is still named; the
// second half checks that a zero HF reading raises no warning.
TEST_F(PairingTest, AnLFReadingOfZeroWarnsAndIsStillNamed) {
    op.promptAnswers.push_back({kPromptProceed, u"Soil3", std::nullopt});
    CMeasurement record = NewReading(CMD_SAMPLE_LF, 0.0);
    EXPECT_TRUE(seq.PairFrequencyRecord(record));
    const auto warnings = Messages(u"Warning!");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text,
              u"Susceptibility at low frequency was zero. The program cannot compute the "
              u"frequency dependence. Repeat this measurement");
    EXPECT_EQ(warnings[0].icon, MessageIcon::Warning);
    EXPECT_EQ(record.name, u"Soil3(LF)");

    // An HF reading of zero is not checked.
    op.shown.clear();
    op.selectAnswers.push_back(0);
    // The LF record goes into the group by hand so that the HF reading has a partner to select.
    ArrangeState(seq).pendingGroup.push_back(record);
    CMeasurement high = NewReading(CMD_SAMPLE_HF, 0.0);
    // Both readings came from NextId with nothing stored in between, so they would share an id;
    // adding 1 keeps them apart.
    high.recordId = record.recordId + 1;
    EXPECT_TRUE(seq.PairFrequencyRecord(high));
    EXPECT_TRUE(Messages(u"Warning!").empty());
}

class FrequencyCycleTest : public ProcessingFixture {
protected:
    // LF and HF readings, each between its own two blanks; `hfFirst` swaps the order.
    void PendPair(bool hfFirst, double lfValue, double hfValue, double lfDrift, double hfDrift,
                  const structDateTime& lfTime = At(10, 0, 10),
                  const structDateTime& hfTime = At(10, 0, 40)) {
        // Each reading sits between blanks 10 s before and 10 s after it. The closing blank
        // carries that frequency's drift, so LF at 10:00:10 is bracketed by 10:00:00 and 10:00:20,
        // and HF at 10:00:40 by 10:00:30 and 10:00:50.
        const auto pend = [&](std::int32_t frequency) {
            const bool low = frequency == 1;
            const structDateTime t = low ? lfTime : hfTime;
            PendBlank(0.0, At(t.hour, t.minute, t.second - 10));
            CMeasurement& reading =
                PendSample(low ? lfValue : hfValue, t, low ? u"Soil3(LF)" : u"Soil3(HF)");
            reading.frequency = frequency;
            const std::int64_t id = reading.recordId;
            PendBlank(low ? lfDrift : hfDrift, At(t.hour, t.minute, t.second + 10));
            return id;
        };
        // The group ends up as blank, reading, blank, blank, reading, blank, so the readings are
        // at indices 1 and 4.
        const std::int64_t first = pend(hfFirst ? 2 : 1);
        const std::int64_t second = pend(hfFirst ? 1 : 2);
        // Ids are returned from the lambda and the links are set by searching the finished group,
        // so no reference taken while the group was still growing is used.
        for (CMeasurement& pending : ArrangeState(seq).pendingGroup) {
            if (pending.recordId == first)
                pending.pairedId = second;
            else if (pending.recordId == second)
                pending.pairedId = first;
        }
    }
    std::optional<CMeasurement> StoredNamed(const std::u16string& name) const {
        for (const auto& [id, record] : doc.store.Records())
            if (record.name == name)
                return record;
        return std::nullopt;
    }
};

// Both orders must store exactly the LF, HF and FD records, with the readings linked to each
// other. The closing record returned is the last pended blank: the LF bracket's 10:00:20 when HF
// comes first, otherwise HF's 10:00:50.
TEST_F(FrequencyCycleTest, APairBecomesThreeLinkedRecords) {
    for (bool hfFirst : {false, true}) {
        doc.store.Clear();
        ArrangeState(seq).pendingGroup.clear();
        PendPair(hfFirst, 2.0e-4, 1.9e-4, 0.0, 0.0);
        // The modified flag is cleared first so the later check shows that processing itself set
        // it.
        doc.SetModifiedFlag(false);

        const CMeasurement closing = seq.ProcessGroupFrequency();

        ASSERT_EQ(doc.store.Count(), 3) << hfFirst;
        const auto lf = StoredNamed(u"Soil3(LF)");
        const auto hf = StoredNamed(u"Soil3(HF)");
        const auto fd = StoredNamed(u"Soil3 FD %");
        ASSERT_TRUE(lf && hf && fd) << hfFirst;
        EXPECT_EQ(lf->pairedId, hf->recordId) << hfFirst;
        EXPECT_EQ(hf->pairedId, lf->recordId) << hfFirst;
        EXPECT_NEAR(fd->correctedValue.ToDouble(), 5.0, 1e-9) << hfFirst;
        EXPECT_EQ(fd->sensorIndex, doc.sensorIndex) << hfFirst;
        EXPECT_TRUE(fd->IsValidRecord()) << hfFirst;
        EXPECT_TRUE(IsBlankKind(closing.kind)) << hfFirst;
        EXPECT_EQ(closing.time, hfFirst ? At(10, 0, 20) : At(10, 0, 50)) << hfFirst;
        EXPECT_TRUE(doc.IsModified()) << hfFirst;
    }
}

TEST_F(FrequencyCycleTest, EachReadingTakesTheDriftOfItsOwnBlanks) {
    doc.driftCorrection = 1;
    doc.containerCorrection = 1;
    doc.containerSusceptibility = CGreat(1e-7);
    PendPair(false, 2.0e-4, 1.9e-4, 2e-6, 4e-6);

    seq.ProcessGroupFrequency();

    const auto lf = StoredNamed(u"Soil3(LF)");
    const auto hf = StoredNamed(u"Soil3(HF)");
    const auto fd = StoredNamed(u"Soil3 FD %");
    ASSERT_TRUE(lf && hf && fd);
    // LF drift rises 2e-6 over 20 s, and the reading at mid-bracket gets 1e-6. The offset is −1e-6
    // plus the 1e-7 container term, giving a corrected value of 1.991e-4; HF likewise gets −2e-6 +
    // 1e-7, giving 1.881e-4.
    EXPECT_NEAR(lf->correctionOffset.ToDouble(), -1e-6 + 1e-7, 1e-18);
    EXPECT_NEAR(hf->correctionOffset.ToDouble(), -2e-6 + 1e-7, 1e-18);
    EXPECT_NEAR(fd->correctedValue.ToDouble(), 100.0 * (1.991e-4 - 1.881e-4) / 1.991e-4, 1e-9);
    EXPECT_TRUE(op.shown.empty());
}

// Blank, LF, HF, blank: neither reading has a bracket of its own, so one drift error message
// appears. The expected 5.0 is the uncorrected figure, so neither reading was drift-corrected.
TEST_F(FrequencyCycleTest, ABracketCutByTheOtherFrequencyIsReportedOnce) {
    doc.driftCorrection = 1;
    PendBlank(0.0, At(10, 0, 0));
    CMeasurement& lf = PendSample(2e-4, At(10, 0, 10), u"Soil3(LF)");
    lf.frequency = 1;
    CMeasurement& hf = PendSample(1.9e-4, At(10, 0, 20), u"Soil3(HF)");
    hf.frequency = 2;
    // Index 0 is the opening blank, so indices 1 and 2 are the LF and HF readings linked to each
    // other here.
    ArrangeState(seq).pendingGroup[1].pairedId = seq.RunState().pendingGroup[2].recordId;
    ArrangeState(seq).pendingGroup[2].pairedId = seq.RunState().pendingGroup[1].recordId;
    PendBlank(1e-6, At(10, 0, 30));

    seq.ProcessGroupFrequency();

    EXPECT_EQ(Messages(u"DRIFT CORRECTION ERROR!").size(), 1u);
    const auto fd = StoredNamed(u"Soil3 FD %");
    ASSERT_TRUE(fd);
    EXPECT_NEAR(fd->correctedValue.ToDouble(), 5.0, 1e-9);
}

TEST_F(FrequencyCycleTest, TheDependenceIsStampedTwoMillisecondsAfterTheLaterReading) {
    struct Case {
        const char* label;
        structDateTime lf;
        structDateTime hf;
        structDateTime expected;
    };
    structDateTime newYearsEve = At(23, 59, 59, 999);
    newYearsEve.year = 2023;
    newYearsEve.month = 12;
    newYearsEve.day = 31;
    structDateTime eveMorning = newYearsEve;
    eveMorning.hour = 8;
    structDateTime newYear = At(0, 0, 0, 1);
    newYear.year = 2024;
    newYear.month = 1;
    newYear.day = 1;
    // A time in year 1899 is expected to lose to the HF time even though its hour is later.
    structDateTime placeholder = At(11, 0, 0);
    placeholder.year = 1899;
    const Case cases[] = {
        {"plain", At(10, 0, 10), At(10, 0, 40), At(10, 0, 40, 2)},
        {"LF later", At(10, 0, 50), At(10, 0, 40), At(10, 0, 50, 2)},
        {"into the next second", At(10, 0, 10), At(10, 0, 40, 998), At(10, 0, 41, 0)},
        {"into the next hour", At(10, 0, 10), At(10, 59, 59, 999), At(11, 0, 0, 1)},
        {"into the next year", eveMorning, newYearsEve, newYear},
        {"a placeholder time never wins", placeholder, At(10, 0, 40), At(10, 0, 40, 2)},
    };
    for (const Case& c : cases) {
        doc.store.Clear();
        ArrangeState(seq).pendingGroup.clear();
        // The pair is pended with the default times so the bracketing blanks stay valid, and only
        // the two reading times, at indices 1 and 4, are replaced.
        PendPair(false, 2.0e-4, 1.9e-4, 0.0, 0.0);
        ArrangeState(seq).pendingGroup[1].time = c.lf;
        ArrangeState(seq).pendingGroup[4].time = c.hf;

        seq.ProcessGroupFrequency();

        const auto fd = StoredNamed(u"Soil3 FD %");
        ASSERT_TRUE(fd) << c.label;
        EXPECT_EQ(fd->time.year, c.expected.year) << c.label;
        EXPECT_EQ(fd->time.month, c.expected.month) << c.label;
        EXPECT_EQ(fd->time.day, c.expected.day) << c.label;
        EXPECT_EQ(fd->time.hour, c.expected.hour) << c.label;
        EXPECT_EQ(fd->time.minute, c.expected.minute) << c.label;
        EXPECT_EQ(fd->time.second, c.expected.second) << c.label;
        EXPECT_EQ(fd->time.millisecond, c.expected.millisecond) << c.label;
        EXPECT_TRUE(IsValidDateTime(fd->time)) << c.label;
    }
}

// A reading with no partner gives no dependence record and is stored unchanged, so the store holds
// only that one record.
TEST_F(FrequencyCycleTest, UnpairedReadingsAreLeftAsTheyAre) {
    PendBlank(0.0, At(10, 0, 0));
    CMeasurement& lf = PendSample(2e-4, At(10, 0, 10), u"Soil3(LF)");
    lf.frequency = 1;
    const std::int64_t id = lf.recordId;
    PendBlank(0.0, At(10, 0, 20));

    seq.ProcessGroupFrequency();

    EXPECT_EQ(doc.store.Count(), 1);
    EXPECT_EQ(Stored(id).name, u"Soil3(LF)");
}

// A partner id missing from the cycle gives a zero-valued "No matching HF measurement!" record,
// stamped at the LF time plus 2 ms; the LF reading is still stored.
TEST_F(FrequencyCycleTest, APartnerOutsideTheCycleGivesANoMatchRecord) {
    PendBlank(0.0, At(10, 0, 0));
    CMeasurement& lf = PendSample(2e-4, At(10, 0, 10), u"Soil3(LF)");
    lf.frequency = 1;
    lf.pairedId = 999;
    PendBlank(0.0, At(10, 0, 20));

    seq.ProcessGroupFrequency();

    const auto fd = StoredNamed(u"No matching HF measurement!");
    ASSERT_TRUE(fd);
    EXPECT_TRUE(fd->correctedValue.IsZero());
    EXPECT_EQ(fd->time, At(10, 0, 10, 2));
    EXPECT_TRUE(StoredNamed(u"Soil3(LF)"));
}

}  // namespace
}  // namespace kestrion::testing
