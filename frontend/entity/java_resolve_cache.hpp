#pragma once
// The Java lookups asked for from the instance details: pending ones and the
// backend's answers, kept for the rest of the process.

#include <QObject>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "frontend/bridge_types.hpp"

namespace korvel {

// Inserts the text; true when it was there already (the set is unchanged).
bool string_set_insert_i2(std::set<std::string, std::less<>>& set, std::string text);

namespace java_lookup {
struct Resolving {
  bool operator==(const Resolving&) const = default;
};
struct Found {
  SharedText path;
  bool operator==(const Found& o) const { return *path == *o.path; }
};
struct NotFound {
  bool operator==(const NotFound&) const = default;
};
struct NotRequested {
  bool operator==(const NotRequested&) const = default;
};
}  // namespace java_lookup
using JavaLookup = std::variant<java_lookup::Resolving, java_lookup::Found, java_lookup::NotFound,
                                java_lookup::NotRequested>;

class JavaResolveCache : public QObject {
  Q_OBJECT

 public:
  // Pending first, then the stored answer.
  JavaLookup lookup(std::string_view instance_id) const;

  // The details' "Find": pending until the answer comes.
  void mark_pending(std::string instance_id);
  // An answer, also for an id nobody marked; a later one replaces it. The
  // answer held already, with none pending, announces nothing.
  void apply_resolved(const std::string& instance_id, SharedText java_path);

 signals:
  void javaResolveChanged(const std::string& instance_id);

 private:
  std::set<std::string, std::less<>> pending_;
  std::map<std::string, SharedText, std::less<>> resolved_;
};

}  // namespace korvel
