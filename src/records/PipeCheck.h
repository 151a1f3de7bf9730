#pragma once
// Whether the data of one file run is "|"-delimited. The first record added after the check was
// reset decides it for every record set fed by that run; each record file carries its own check.
#include <QByteArray>

struct TPipeCheck
{
    bool PipeCheckPending = true;
    bool PipeDelimitedData = false;
    // Every line of the run is known to be valid UTF-8, so the lines need not be checked one by one.
    bool LinesValidUtf8 = false;

    // Three or more "|" in the first record make the run delimited; undecodable bytes do not.
    bool IsPipeDelimited(const QByteArray& bytes);
};
