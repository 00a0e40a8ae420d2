#include "frontend/controller/keyed_list_model.hpp"

#include <QSet>
#include <algorithm>

namespace korvel {
namespace {

constexpr int kKeyRole = Qt::UserRole + 1;

}  // namespace

KeyedListModel::KeyedListModel(QList<QByteArray> role_names, QObject* parent)
    : QAbstractListModel(parent), role_names_(std::move(role_names)) {}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const Row& r = row(index.row());
  if (role == kKeyRole) return r.key;
  qsizetype at = role - kKeyRole - 1;
  if (at < 0 || at >= r.values.size()) return {};
  return r.values[at];
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
  QHash<int, QByteArray> names;
  names.insert(kKeyRole, "key");
  for (qsizetype i = 0; i < role_names_.size(); ++i) {
    names.insert(kKeyRole + 1 + static_cast<int>(i), role_names_[i]);
  }
  return names;
}

int KeyedListModel::role(const QByteArray& name) const {
  if (name == "key") return kKeyRole;
  qsizetype at = role_names_.indexOf(name);
  return at < 0 ? -1 : kKeyRole + 1 + static_cast<int>(at);
}

void KeyedListModel::set_rows(std::vector<Row> next) {
  int before = count();

  // The same keys in the same order, as most new lists have: nothing to
  // remove or move.
  bool same_keys = next.size() == rows_.size() &&
                   std::equal(next.begin(), next.end(), rows_.begin(),
                              [](const Row& a, const Row& b) { return a.key == b.key; });
  // Rows whose key is gone, from the end so that positions stay valid.
  QSet<QString> wanted;
  if (!same_keys) {
    for (const auto& r : next) wanted.insert(r.key);
  }
  for (int i = same_keys ? -1 : count() - 1; i >= 0; --i) {
    if (wanted.contains(rows_[static_cast<size_t>(i)].key)) continue;
    int last = i;
    while (i > 0 && !wanted.contains(rows_[static_cast<size_t>(i - 1)].key)) --i;
    beginRemoveRows({}, i, last);
    rows_.erase(rows_.begin() + i, rows_.begin() + last + 1);
    endRemoveRows();
  }

  // Then position by position: the row is there, further down, or new.
  for (int i = 0; i < static_cast<int>(next.size()); ++i) {
    Row& target = next[static_cast<size_t>(i)];
    int found = -1;
    for (int j = i; j < count(); ++j) {
      if (rows_[static_cast<size_t>(j)].key == target.key) {
        found = j;
        break;
      }
    }
    if (found < 0) {
      beginInsertRows({}, i, i);
      rows_.insert(rows_.begin() + i, std::move(target));
      endInsertRows();
      continue;
    }
    if (found != i) {
      beginMoveRows({}, found, found, {}, i);
      Row moved = std::move(rows_[static_cast<size_t>(found)]);
      rows_.erase(rows_.begin() + found);
      rows_.insert(rows_.begin() + i, std::move(moved));
      endMoveRows();
    }
    set_values(i, std::move(target.values));
  }
  if (count() != before) emit countChanged();
}

void KeyedListModel::set_values(int i, QList<QVariant> values) {
  Row& shown = rows_[static_cast<size_t>(i)];
  QList<int> changed;
  // Read through const access: a comparison must not copy either list.
  const QList<QVariant>& a = shown.values;
  const QList<QVariant>& b = values;
  qsizetype n = a.isSharedWith(b) ? 0 : std::max(a.size(), b.size());
  for (qsizetype k = 0; k < n; ++k) {
    QVariant none;
    if ((k < a.size() ? a[k] : none) != (k < b.size() ? b[k] : none)) {
      changed.push_back(kKeyRole + 1 + static_cast<int>(k));
    }
  }
  // Kept even when equal: the next comparison with the same list is free.
  shown.values = std::move(values);
  if (!changed.isEmpty()) emit dataChanged(index(i), index(i), changed);
}

}  // namespace korvel
