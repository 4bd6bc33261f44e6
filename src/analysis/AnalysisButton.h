#pragma once

class TButton;
class TMenuGEN;
class TAnalysisWindow;

// Adds the "Analisi" button to the main window's bottom band, right of the
// result fields and after them in tab order. Its click opens the one
// "Analisi" window of that main window (made on the first click).
TButton* AddAnalysisButton(TMenuGEN& mainWindow);

// The main window's "Analisi" button and window; null before they exist.
TButton* AnalysisButton(const TMenuGEN& mainWindow);
TAnalysisWindow* AnalysisWindow(const TMenuGEN& mainWindow);
