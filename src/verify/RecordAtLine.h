#pragma once
// The records a run loaded, found by the file's line they came from, with their fields named by the table
// definitions: what the error list shows beside a finding.
#include "services/Prompter.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <optional>

class TdmAllPages;
class TStructRecord;

class TRecordsByLine
{
public:
    // Over the data module as it is now; definitions may be null (the layouts' own words name the fields).
    TRecordsByLine(TdmAllPages& dm, const QJsonObject* definitions);

    // The record loaded from `line`; nullopt when none was, or the module has been emptied or refilled since.
    std::optional<ErrorListRecord> At(qint64 line);

private:
    struct TPlace
    {
        int set = 0; // index into Sets()
        int index = 0;
    };
    QList<TStructRecord*> Sets() const;
    void Index();

    QPointer<TdmAllPages> m_dm;
    quint64 m_generation = 0;
    QJsonObject m_definitions; // tableDefinitions
    bool m_indexed = false;
    QHash<qint64, TPlace> m_places;
};
