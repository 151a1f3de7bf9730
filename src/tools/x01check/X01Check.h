#pragma once
#include <QStringList>

// The whole command line program; returns the process exit code.
int RunX01Check(const QStringList& arguments);
