// The handle of a window as the two backends know it: an HWND on Windows, a recorded window
// in the headless backend. Controls and forms hold one and forward every call to the backend.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

struct NativeWindow;
using Handle = NativeWindow*;

class TForm;
struct FormResource;

// What each backend implements: window creation and the state of the controls.
namespace native {

Handle CreateFormWindow(const FormResource& resource, TForm& form);
Handle ChildWindow(Handle form, int id);
void ShowFormWindow(Handle form);
void DestroyFormWindow(Handle form);

void SetText(Handle window, const std::string& text);
std::string Text(Handle window);
// Sizes a label to its text, keeping its left and top edges.
void FitToText(Handle window);
void SetEnabled(Handle window, bool enabled);
bool Enabled(Handle window);
void SetRange(Handle window, int32_t min, int32_t max);
int32_t RangeMin(Handle window);
int32_t RangeMax(Handle window);
void SetPosition(Handle window, int32_t position);
int32_t Position(Handle window);

}  // namespace native
}  // namespace ui
