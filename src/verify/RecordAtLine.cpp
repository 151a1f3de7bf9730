/*
 * Looks up the loaded record that came from a given line of the file and returns its fields with
 * readable titles. The first lookup walks the page record sets once and remembers each line's set
 * and position; later ones only cut a one-record slice. An object serves one load: after the
 * module is emptied, refilled or destroyed, At finds nothing and a new object is needed.
 */
#include "RecordAtLine.h"

#include "verify/DmPage.h"

#include <QJsonArray>

namespace {
// The page record sets and the cards of the table definitions they hold.
struct TCardOf
{
    TStructRecord TdmAllPages::*set;
    const char16_t* table;
    const char16_t* card;
};
// TPlace::set indexes this table as well as the list from Sets(), so both must keep the same
// order. Records of a set not listed here are not found.
constexpr TCardOf kCards[] = {
    {&TdmAllPages::srPageAD0, u"X00", u"A000000"},
    {&TdmAllPages::srPageAD1, u"X01", u"serialNo"},
    {&TdmAllPages::srPageAD2, u"X02", u"serialNo"},
};
const QString kLineNoField = QStringLiteral("FromLineNo");
} // namespace

TRecordsByLine::TRecordsByLine(TdmAllPages& dm, const QJsonObject* definitions)
    : m_dm(&dm), m_generation(dm.Generation())
{
    if (definitions)
        m_definitions = definitions->value(QStringLiteral("tableDefinitions")).toObject();
}

QList<TStructRecord*> TRecordsByLine::Sets() const
{
    QList<TStructRecord*> sets;
    for (const TCardOf& card : kCards)
        sets.append(&(m_dm.data()->*card.set));
    return sets;
}

void TRecordsByLine::Index()
{
    // A slice walks the records without moving the cursor of the run's own sets.
    const QList<TStructRecord*> sets = Sets();
    for (int s = 0; s < sets.size(); ++s) {
        const std::unique_ptr<TStructRecord> all = sets[s]->Slice(0, sets[s]->Count());
        int index = 0;
        // insert replaces an earlier entry, so if two records carry the same line number the later
        // one, in table order, is found.
        for (all->First(); !all->Eof(); all->Next(), ++index)
            m_places.insert(all->FieldByName(kLineNoField).AsNumber(), {s, index});
    }
    // Set even when no record was found, so empty sets are not walked again.
    m_indexed = true;
}

std::optional<ErrorListRecord> TRecordsByLine::At(qint64 line)
{
    // The pointer is tested first because it turns null when the module is destroyed. A changed
    // generation means the stored positions may point at other records.
    if (!m_dm || m_dm->Generation() != m_generation || line < 0)
        return std::nullopt;
    if (!m_indexed)
        Index();
    const auto place = m_places.constFind(line);
    if (place == m_places.constEnd())
        return std::nullopt;
    const std::unique_ptr<TStructRecord> one = Sets()[place->set]->Slice(place->index, 1);
    one->First();
    const TCardOf& card = kCards[place->set];
    // A missing key at any level yields an empty object, so absent definitions lead to the
    // fallback names below and not to an error.
    const QJsonObject cardDef = m_definitions.value(QString::fromUtf16(card.table))
                                    .toObject()
                                    .value(QStringLiteral("subTables"))
                                    .toObject()
                                    .value(QString::fromUtf16(card.card))
                                    .toObject();
    const QJsonObject fieldDefs = cardDef.value(QStringLiteral("definitions")).toObject();
    ErrorListRecord record;
    record.card = cardDef.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("comment")).toString();
    if (record.card.isEmpty())
        record.card = QString::fromUtf16(card.table);
    int piece = 0;
    for (int i = 0; i < one->FieldCount(); ++i) {
        const TXField& field = one->FieldByIndex(i);
        if (field.FieldName().compare(kLineNoField, Qt::CaseInsensitive) == 0)
            continue;
        // Definitions are keyed by position from "1", and the line number field is not counted: if
        // it stands first, the field after it is piece 1.
        ++piece;
        QString title =
            fieldDefs.value(QString::number(piece)).toObject().value(QStringLiteral("comment")).toString().trimmed();
        if (title.isEmpty())
            title = field.DataRemark().trimmed();
        record.fields.append({field.FieldName(), title, field.AsString()});
    }
    return record;
}
