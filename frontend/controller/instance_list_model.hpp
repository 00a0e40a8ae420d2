#pragma once
// The instances page's list: one row per group header, line of cards and
// empty state (with a separator between groups), so that the view builds
// only the rows in sight. Each group keeps its cards in a `CardGroupModel`;
// a new width lays the lines out again from them, and a new task snapshot
// draws one card again, without a page render.

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/controller/card_group_model.hpp"
#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/controller/panel_actions.hpp"
#include "frontend/view/instance_card.hpp"

namespace korvel {

// One row of the list; a row shows the fields its kind reads.
struct ListRow {
  QString kind;
  QString group;
  QString title;
  QString state_text;
  QString state_color;
  QString button_id;
  QString button_label;
  QString text;
  QString heading;
  QString box_color;
  // A line's cards: a keyed model of them.
  QObject* cards = nullptr;
};

class InstanceListModel {
 public:
  InstanceListModel(CommandSender commands, PageRef page);

  KeyedListModel* rows() { return &rows_; }
  // The groups of a render; their cards point into `all_cards`.
  void show(const std::vector<InstanceGroup>& groups, const std::vector<InstanceCard>& all_cards);
  void set_columns(int columns);
  // The card with the key as `all_cards` has it now; false when the last
  // `show` did not place it, or it is gone.
  bool update_card(const std::string& key, const std::vector<InstanceCard>& all_cards);
  // Runs the action of a shown, enabled control of the list (a header's
  // button, a card's control); false when there is none.
  bool run(const QString& id) const;

 private:
  // A group as shown: the rows besides its lines, and its cards.
  struct Group {
    QString id;
    ListRow header;
    std::optional<ListRow> empty;
    CardGroupModel* cards = nullptr;
  };
  // Where the last `show` put a card: its group, and its place in the
  // instance list then.
  struct Place {
    CardGroupModel* group = nullptr;
    size_t index = 0;
  };

  void publish();

  CommandSender commands_;
  PageRef page_;
  int columns_ = 1;
  KeyedListModel rows_;
  std::unordered_map<std::string, std::unique_ptr<CardGroupModel>> cards_;
  std::vector<Group> shown_;
  std::unordered_map<std::string, Place> places_;
  // Row keys name a group by a short number of its own.
  std::unordered_map<std::string, int> group_ids_;
  ClickActions header_actions_;
};

}  // namespace korvel
