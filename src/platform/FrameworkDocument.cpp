/*
 * The base commands touch no file: they clear the modified flag and accept any non-null path.
 */
#include "platform/FrameworkDocument.h"

bool CDocument::OnNewDocument() {
  SetModifiedFlag(false);
  return true;
}

bool CDocument::OnOpenDocument(const char* path) {
  SetModifiedFlag(false);
  return path != nullptr;
}

bool CDocument::OnSaveDocument(const char* path) {
  SetModifiedFlag(false);
  return path != nullptr;
}
