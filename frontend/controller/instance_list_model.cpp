/*
 * Turns the groups of a render into the keyed rows of one list, and keeps a cards model for each
 * group alive from one render to the next. `show` rebuilds the group records and the index of
 * cards, then `publish` flattens them into `rows_`. A change of width goes through the kept models
 * and publishes again, while a change of one card goes straight to its group's model and leaves
 * the rows alone. Clicks are offered to the header buttons first, then to the cards.
 */
#include "frontend/controller/instance_list_model.hpp"

namespace korvel {
namespace {

// The constructor takes the role names from this table and `publish` fills the rows through it, so
// a field added here reaches both.
const RoleTable<ListRow> kListRoles = {
    {"kind", [](const ListRow& r) -> QVariant { return r.kind; }},
    {"group", [](const ListRow& r) -> QVariant { return r.group; }},
    {"title", [](const ListRow& r) -> QVariant { return r.title; }},
    {"stateText", [](const ListRow& r) -> QVariant { return r.state_text; }},
    {"stateColor", [](const ListRow& r) -> QVariant { return r.state_color; }},
    {"buttonId", [](const ListRow& r) -> QVariant { return r.button_id; }},
    {"buttonLabel", [](const ListRow& r) -> QVariant { return r.button_label; }},
    {"text", [](const ListRow& r) -> QVariant { return r.text; }},
    {"heading", [](const ListRow& r) -> QVariant { return r.heading; }},
    {"boxColor", [](const ListRow& r) -> QVariant { return r.box_color; }},
    {"cards", [](const ListRow& r) -> QVariant { return QVariant::fromValue(r.cards); }},
};

}  // namespace

InstanceListModel::InstanceListModel(CommandSender commands, PageRef page)
    : commands_(std::move(commands)), page_(std::move(page)), rows_(kListRoles.names()) {}

void InstanceListModel::show(const std::vector<InstanceGroup>& groups,
                             const std::vector<InstanceCard>& all_cards) {
  // The old models wait here: a group that is still present takes its own back, and what remains
  // belongs to groups that are gone.
  decltype(cards_) before;
  before.swap(cards_);
  shown_.clear();
  places_.clear();
  header_actions_.clear();
  for (const InstanceGroup& group : groups) {
    // The first key gets 0, the next new one 1, and a known key keeps its number. Entries are not
    // removed, so a group that leaves and returns has the same row keys as before.
    int gid = group_ids_.try_emplace(group.key, static_cast<int>(group_ids_.size())).first->second;
    QString id = QString::number(gid);
    Group shown{id, {}, {}, {}};
    ListRow& header = shown.header;
    header.kind = QStringLiteral("header");
    header.group = to_qstring(group.key);
    header.title = to_qstring(group.title);
    if (group.catalog_state) {
      CatalogStateView state = catalog_state_view(*group.catalog_state);
      header.state_text = to_qstring(state.text);
      header.state_color = to_qstring(state.color);
    }
    if (group.header_button) {
      header.button_id = to_qstring(group.header_button->id);
      header.button_label = to_qstring(group.header_button->label);
      header_actions_.offer(*group.header_button);
    }
    // The boxed empty state wins when a group has both kinds.
    if (group.empty_state) {
      shown.empty = ListRow{.kind = QStringLiteral("emptyState"),
                            .text = to_qstring(group.empty_state->hint),
                            .heading = to_qstring(group.empty_state->heading),
                            .box_color = to_qstring(group.empty_state->border)};
    } else if (group.empty_text) {
      shown.empty =
          ListRow{.kind = QStringLiteral("emptyText"), .text = to_qstring(*group.empty_text)};
    }

    std::unique_ptr<CardGroupModel>& cards = cards_[group.key];
    if (auto found = before.find(group.key); found != before.end()) {
      cards = std::move(found->second);
      before.erase(found);
    } else {
      // A new model starts with the current column count; kept ones got it from `set_columns`.
      cards = std::make_unique<CardGroupModel>(columns_, commands_, page_);
    }
    cards->set_cards(group.cards, group.hide_usernames);
    for (const InstanceCard* card : group.cards)
      places_[card->key] = {cards.get(), static_cast<size_t>(card - all_cards.data())};
    shown.cards = cards.get();
    shown_.push_back(std::move(shown));
  }
  publish();
  // Their lines have left the list by now.
  before.clear();
}

void InstanceListModel::set_columns(int columns) {
  columns_ = columns;
  for (auto& [key, cards] : cards_) cards->set_columns(columns);
  publish();
}

// The stored index is only a first guess, since the list may have changed after `show`. If a card
// was placed at 3 and an earlier one has since gone, entry 3 has another key or is past the end,
// and the search by key takes over.
bool InstanceListModel::update_card(const std::string& key,
                                    const std::vector<InstanceCard>& all_cards) {
  auto found = places_.find(key);
  if (found == places_.end()) return false;
  size_t at = found->second.index;
  const InstanceCard* card = at < all_cards.size() && all_cards[at].key == key
                                 ? &all_cards[at]
                                 : find_card(all_cards, key);
  return card && found->second.group->update_card(*card);
}

bool InstanceListModel::run(const QString& id) const {
  if (header_actions_.run(id)) return true;
  std::string key = id.toStdString();
  for (const auto& [group_key, cards] : cards_) {
    if (cards->run(key)) return true;
  }
  return false;
}

void InstanceListModel::publish() {
  std::vector<KeyedListModel::Row> rows;
  for (const Group& group : shown_) {
    if (!rows.empty())
      rows.push_back(kListRoles.row("s" + group.id, {.kind = QStringLiteral("separator")}));
    rows.push_back(kListRoles.row("h" + group.id, group.header));
    for (int n = 0; n < group.cards->line_count(); ++n) {
      rows.push_back(
          kListRoles.row("c" + group.id + "." + QString::number(n),
                         {.kind = QStringLiteral("cards"), .cards = group.cards->line(n)}));
    }
    if (group.cards->line_count() == 0 && group.empty)
      rows.push_back(kListRoles.row("e" + group.id, *group.empty));
  }
  rows_.set_rows(std::move(rows));
}

}  // namespace korvel
