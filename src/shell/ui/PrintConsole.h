#pragma once
// The menu's way into the report printing console.

// Shows the report printing console modally.
void OpenPrintConsole();
