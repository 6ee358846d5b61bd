/*
 * Holds the program's one editor context, which it does not own.
 */
#include "editor/edit_context.h"

namespace {
IEditContext* g_context = nullptr;
}

IEditContext* EditContext() { return g_context; }
void SetEditContext(IEditContext* context) { g_context = context; }
