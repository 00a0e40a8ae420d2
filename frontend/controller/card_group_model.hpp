#pragma once
// One group's cards as the page's list shows them: the cards' rows keyed by
// the card's key, each drawn again only when its card (or the language, or
// whether user names are hidden) changed; the lines of `columns` cards the
// list draws, filled from those rows, so that a new width lays them out
// again without drawing anything; and each card's actions kept beside its
// view, by control id.

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/controller/keyed_list_model.hpp"
#include "frontend/controller/panel_actions.hpp"
#include "frontend/controller/task_progress_model.hpp"
#include "frontend/view/instance_card.hpp"
#include "utils/ui_language.hpp"

namespace korvel {

class CardGroupModel {
 public:
  CardGroupModel(int columns, CommandSender commands, PageRef page);
  // The models a view may still hold go once it has let go.
  ~CardGroupModel();
  CardGroupModel(const CardGroupModel&) = delete;
  CardGroupModel& operator=(const CardGroupModel&) = delete;

  // The group's cards, in order; the pointers are read here only.
  void set_cards(const std::vector<const InstanceCard*>& cards, bool hide_usernames);
  // One card of the group as it is now; false when the group has none
  // with its key.
  bool update_card(const InstanceCard& card);
  void set_columns(int columns);

  int line_count() const { return static_cast<int>(lines_.size()); }
  KeyedListModel* line(int n) const { return lines_[static_cast<size_t>(n)].get(); }
  // Runs the action of the shown, enabled card control with the id; false
  // when the group shows none.
  bool run(const std::string& id) const;

 private:
  struct Card {
    InstanceCard card;
    QString key;
    // The last `set_cards` that had the card.
    uint64_t seen = 0;
    bool hide_usernames = false;
    // The card's row as the lines hold it: its face.
    QList<QVariant> values;
    // Made with the card's first drawing.
    std::unique_ptr<TaskProgressModel> progress;
    // The ids of its actions in `actions_`.
    std::vector<std::string> ids;
    // Where the card stands in the group.
    int at = 0;
  };

  void draw(Card& slot, const InstanceCard& card, bool hide_usernames);
  // Whether the slot shows the card as it would be drawn now.
  bool shows(const Card& slot, const InstanceCard& card, bool hide_usernames) const;
  // When only the card's task snapshot changed and it shows progress before
  // and after, its rows alone are drawn again: the face stays. False, with
  // nothing changed, otherwise.
  bool update_progress(Card& slot, const InstanceCard& card);
  void drop(Card& slot);
  void fill_line(size_t n);
  void fill_lines();

  int columns_;
  uint64_t shows_ = 0;
  CommandSender commands_;
  PageRef page_;
  // The language the cards were drawn in.
  UiLanguage language_ = UiLanguage::English;
  // The cards' rows in the group's order.
  std::vector<KeyedListModel::Row> rows_;
  std::unordered_map<std::string, Card> by_key_;
  ClickActions actions_;
  std::vector<std::unique_ptr<KeyedListModel>> lines_;
};

}  // namespace korvel
