#pragma once
// The page's ten text inputs as QML reads and writes them, by the names QML
// uses for them, and what QML was told of them last.

#include <QString>
#include <QVariantMap>
#include <array>

#include "frontend/page_record.hpp"

namespace korvel {

struct PageInput {
  const char* name;
  TextInput InstancesPage::*input;
};
extern const std::array<PageInput, 10> kPageInputs;

class PublishedInputs {
 public:
  // name -> {text, placeholder, masked}.
  static QVariantMap map(const InstancesPage& page);
  // What was typed into the input named so becomes its text, as typed; the
  // field shows it already, so it counts as told.
  void typed(InstancesPage& page, const QString& name, const QString& text);
  // Whether an input changed since QML was last told, which it is now.
  bool changed(const InstancesPage& page);

 private:
  std::array<TextInput, 10> told_;
};

}  // namespace korvel
