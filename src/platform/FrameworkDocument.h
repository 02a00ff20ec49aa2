// The framework's document, without a window system: a title, a modified
// flag and the four document commands, which a document class replaces.
// Nothing here registers templates or opens views; whoever drives a
// document calls its commands.
#pragma once

#include <string>

class CDocument {
 public:
  CDocument() = default;
  virtual ~CDocument() = default;
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  virtual bool IsModified() { return modified_; }
  virtual void SetModifiedFlag(bool modified = true) { modified_ = modified; }

  // The base bodies: a new or opened document starts unmodified; saving
  // marks it saved; closing does nothing more here (the framework would
  // delete a document that its template owns).
  virtual bool OnNewDocument();
  virtual bool OnOpenDocument(const char* path);
  virtual bool OnSaveDocument(const char* path);
  virtual void OnCloseDocument() {}

  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& GetTitle() const { return title_; }

 private:
  std::string title_;
  bool modified_ = false;
};
