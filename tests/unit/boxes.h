// Answers the message boxes that the code under test shows: a helper thread
// finds each box of the testing thread, records its caption and text, and
// presses the chosen button (OK on a box without it). The real MessageBoxA
// runs; nothing is replaced.
#pragma once
#include "answering.h"
#include <windows.h>
#include <string>
#include <vector>

struct SeenBox {
    std::string caption;
    std::string text;
    std::wstring wideCaption; // as shown, whatever the code page
    HWND owner;               // the window the box belongs to, or null
};

class BoxAnswerer {
public:
    explicit BoxAnswerer(int button = IDOK);
    // before(context) runs on the answering thread just before each press.
    BoxAnswerer(int button, void (*before)(void* context), void* context);
    std::vector<SeenBox> boxes() { return answerer_.seen(); } // what was answered so far
private:
    SeenBox read(HWND box);
    void press(HWND box);
    int button_;
    void (*before_)(void*);
    void* context_;
    DialogAnswerer<SeenBox> answerer_; // last: it stops before the rest goes
};

// "caption: text" of each box, to compare a run's boxes as one list.
inline std::vector<std::string> boxLines(const std::vector<SeenBox>& boxes)
{
    std::vector<std::string> out;
    for (const SeenBox& box : boxes)
        out.push_back(box.caption + ": " + box.text);
    return out;
}
