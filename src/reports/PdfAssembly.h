#pragma once
// A PDF of one picture over each full page, assembled with qpdf and written protected (PdfProtection).
// The pictures' rows are asked for one page at a time while the file is written, so that only one page
// is held in memory whatever the number of pages.
#include "PagePicture.h"

#include <QPageLayout>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class TPdfAssembly
{
public:
    // The compressed rows of the picture of page `index` (from 0), of the shape given to AddPage. May
    // throw; the exception ends the writing and leaves the target untouched.
    using TRowsSource = std::function<std::string(int index)>;

    explicit TPdfAssembly(TRowsSource source);
    ~TPdfAssembly();
    TPdfAssembly(const TPdfAssembly&) = delete;
    TPdfAssembly& operator=(const TPdfAssembly&) = delete;

    // A page of `layout` carrying a picture of the shape of `picture` (its rows are not used).
    void AddPage(const QPageLayout& layout, const TPagePicture& picture);
    int PageCount() const;

    // Writes the document, protected with `password`, into `fileName`, which appears only when complete (an older
    // file of that name stays until then). False with `problem` (the folder and the cause) when the file cannot be
    // written; qpdf's errors and those of the rows source are thrown, and leave nothing either.
    bool Write(const QString& fileName, const QString& password, QString& problem);

private:
    struct TData;
    std::unique_ptr<TData> d;
};
