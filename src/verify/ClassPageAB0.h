#pragma once
// The content rules of the investment-credit schedule: walks the equipment and amount rows of the
// filing data module, collects the faults as text lines in five groups and files every non-empty
// group as one finding (AD06, AD07, AD08, AD11, AD12) in its own error collection. Large sets are walked
// in slices on several threads, with the same findings. Also the data year check of the equipment rows.
#include "BaseLib.h"
#include "services/Parallel.h"

#include <QString>
#include <optional>

class TStructRecord;

class TPIA_PAGEAB0
{
public:
    // errorTable: the data module's error table, for the messages of the codes.
    explicit TPIA_PAGEAB0(TStructRecord* errorTable);

    void Clear();
    // PageAD1: equipment rows; PageAD2: amount rows, counted only; PageAD3: amount rows, checked.
    void SetData(TStructRecord* PageAD1, TStructRecord* PageAD2, TStructRecord* PageAD3);
    // Applies the rules and files the findings; does not clear the collection first.
    void Verify();
    TError& ClassError() { return FError.ExportError(); }
    // The string form of a field of the current equipment row.
    QString FieldByName(const QString& aName) const;
    int DetailCount() const { return FDetailCount; }

    QString BAN, PAGE;
    // How the last Verify walked the equipment rows and the checked amount rows.
    Parallel::TSplitRun EquipmentWalk, AmountWalk;

    // The line number as the messages show it: the source line number in seven digits.
    static QString LineNoText(const TStructRecord& record);

private:
    int FDetailCount = 0;
    TStructRecord* FPageAD1 = nullptr;
    TStructRecord* FPageAD2 = nullptr;
    TStructRecord* FPageAD3 = nullptr;
    TError FError;
};

// The data year check of the equipment rows: the year (A_22 as Text()) of the first row whose year is not
// dataYear, or nothing. Without such a row the set is left as a walk until Eof leaves it. Run, when given,
// tells how the rows were walked.
std::optional<QString> FirstOtherDataYear(TStructRecord& equipment, const QString& dataYear,
                                          Parallel::TSplitRun* run = nullptr);
