/*
 * Keeps a drawn slot for each card and lays the slots' rows out in lines. `set_cards` walks the
 * whole group, draws what is out of date, drops what is no longer listed and fills the lines;
 * `update_card` brings one card up to date, and `set_columns` only lays out again. Drawing puts a
 * card's actions into one table shared by the group, where `run` finds them by id. Each slot's
 * `at` must match its place in `rows_`, since `update_card` finds the row and the line through it.
 */
#include "frontend/controller/card_group_model.hpp"

#include <algorithm>
#include <utility>

#include "frontend/controller/panel_actions.hpp"
#include "frontend/items/instance_card_face.hpp"

namespace korvel {
namespace {

// A card's row has one role: its face, set whole.
const QList<QByteArray> kCardRoles = {"face"};

// Flattens the optional parts: an absent pill or checkbox is replaced by a default one. The
// checkbox has `lai_shown` to tell the two cases apart, while an absent pill shows only through
// its default values. The progress pointer is set even when `progress_shown` is false.
CardFaceView card_face(const InstanceCardView& v, QObject* progress) {
  const StatusPillView pill = v.pill.value_or(StatusPillView{});
  const CheckboxView lai = v.launch_after_install.value_or(CheckboxView{});
  return {.key = to_qstring(v.key),
          .name = to_qstring(v.name),
          .secondary_name = to_qstring(v.secondary_name.value_or("")),
          .detail_line = to_qstring(v.detail_line.value_or("")),
          .account_row = v.account_row,
          .account_text = to_qstring(v.account_text),
          .provider_label = to_qstring(v.provider_label),
          .border_color = to_qstring(v.border),
          .progress_shown = !v.progress.empty(),
          .progress = progress,
          .pill_label = to_qstring(pill.label),
          .pill_color = to_qstring(pill.color),
          .pill_alpha = static_cast<double>(pill.alpha),
          .lai_shown = v.launch_after_install.has_value(),
          .lai_id = to_qstring(lai.id),
          .lai_label = to_qstring(lai.label),
          .lai_checked = lai.checked,
          .primary_id = to_qstring(v.primary.id),
          .primary_label = to_qstring(v.primary.label),
          .primary_disabled = v.primary.disabled,
          .settings_id = to_qstring(v.settings.id),
          .settings_label = to_qstring(v.settings.label)};
}

// Frees a model that a view may still hold once the view has let go.
template <typename Model>
void release(std::unique_ptr<Model> model) {
  // `release` gives up ownership so that the object is not deleted twice; `deleteLater` then frees
  // it from the event loop. A null model, as in a slot never drawn, is skipped.
  if (model) model.release()->deleteLater();
}

}  // namespace

// Zero or a negative count becomes 1, because the layout divides by `columns_`.
CardGroupModel::CardGroupModel(int columns, CommandSender commands, PageRef page)
    : columns_(std::max(1, columns)),
      commands_(std::move(commands)),
      page_(std::move(page)),
      language_(ui_language()) {}

CardGroupModel::~CardGroupModel() {
  for (auto& line : lines_) release(std::move(line));
  for (auto& [key, slot] : by_key_) release(std::move(slot.progress));
}

void CardGroupModel::draw(Card& slot, const InstanceCard& card, bool hide_usernames) {
  slot.card = card;
  slot.key = to_qstring(card.key);
  slot.hide_usernames = hide_usernames;
  const InstanceCardView v = render_instance_card(card, hide_usernames, commands_, page_);
  // The old ids go before the new ones are offered. The new view may lack a control, such as the
  // launch checkbox, whose action could otherwise still run; removing afterwards would take out
  // new actions with the same ids.
  for (const std::string& id : slot.ids) actions_.remove(id);
  slot.ids.clear();
  auto offer = [&](const auto& control) {
    actions_.offer(control);
    slot.ids.push_back(control.id);
  };
  offer(v.primary);
  offer(v.settings);
  if (v.launch_after_install) offer(*v.launch_after_install);
  // Kept from one drawing to the next, so the pointer in the card's face stays the same.
  if (!slot.progress) slot.progress = std::make_unique<TaskProgressModel>();
  // The rows the card's view made: once per snapshot.
  slot.progress->set_task_rows(v.progress.empty() ? TaskSnapshot() : card.status.tasks, v.progress);
  slot.values = {QVariant::fromValue(card_face(v, slot.progress.get()))};
}

// A slot without a progress model has never been drawn. `language_` moves on only in `set_cards`,
// so after a language switch `update_card` draws its card on each call until the whole group has
// been set again.
bool CardGroupModel::shows(const Card& slot, const InstanceCard& card, bool hide_usernames) const {
  return slot.progress && slot.hide_usernames == hide_usernames && language_ == ui_language() &&
         slot.card == card;
}

bool CardGroupModel::update_progress(Card& slot, const InstanceCard& card) {
  // Without progress rows the face was drawn with `progress_shown` false, and only a full drawing
  // can change that.
  if (!slot.progress || slot.progress->count() == 0 || language_ != ui_language()) return false;
  // With the new tasks swapped into the held card, the comparison below tells whether anything
  // besides the tasks differs.
  TaskSnapshot held = std::exchange(slot.card.status.tasks, card.status.tasks);
  std::vector<TaskProgressRow> rows;
  if (slot.card == card) rows = card_progress_rows(card);
  // Rows are missing either because something else changed or because no progress is left to show.
  // Both need a full drawing, so the old snapshot is put back.
  if (rows.empty()) {
    slot.card.status.tasks = std::move(held);
    return false;
  }
  slot.progress->set_task_rows(card.status.tasks, rows);
  return true;
}

void CardGroupModel::drop(Card& slot) {
  for (const std::string& id : slot.ids) actions_.remove(id);
  release(std::move(slot.progress));
}

void CardGroupModel::set_cards(const std::vector<const InstanceCard*>& cards, bool hide_usernames) {
  std::vector<KeyedListModel::Row> rows;
  rows.reserve(cards.size());
  // A new stamp for this pass: slots that still bear an older one after the loop belong to cards
  // that left the group.
  ++shows_;
  for (const InstanceCard* card : cards) {
    // An unknown key creates an empty slot, which `shows` rejects, so it is drawn right away.
    Card& slot = by_key_[card->key];
    slot.seen = shows_;
    if (!shows(slot, *card, hide_usernames)) draw(slot, *card, hide_usernames);
    slot.at = static_cast<int>(rows.size());
    rows.push_back({slot.key, slot.values});
  }
  // Set only after the loop, or cards drawn in the old language would pass as current.
  language_ = ui_language();
  for (auto it = by_key_.begin(); it != by_key_.end();) {
    if (it->second.seen == shows_) {
      ++it;
      continue;
    }
    // Until `fill_lines` runs, the lines still hold this card's face with its progress pointer;
    // the delayed deletion keeps that pointer valid.
    drop(it->second);
    it = by_key_.erase(it);
  }
  rows_ = std::move(rows);
  fill_lines();
}

bool CardGroupModel::update_card(const InstanceCard& card) {
  auto found = by_key_.find(card.key);
  if (found == by_key_.end()) return false;
  Card& slot = found->second;
  if (shows(slot, card, slot.hide_usernames) || update_progress(slot, card)) return true;
  draw(slot, card, slot.hide_usernames);
  rows_[static_cast<size_t>(slot.at)].values = slot.values;
  fill_line(static_cast<size_t>(slot.at / columns_));
  return true;
}

void CardGroupModel::set_columns(int columns) {
  columns = std::max(1, columns);
  if (columns == columns_) return;
  columns_ = columns;
  fill_lines();
}

void CardGroupModel::fill_line(size_t n) {
  std::vector<KeyedListModel::Row> line;
  const int first = static_cast<int>(n) * columns_;
  const int end = std::min(first + columns_, static_cast<int>(rows_.size()));
  line.reserve(static_cast<size_t>(std::max(0, end - first)));
  // The very values the group holds: an unchanged card compares free.
  for (int i = first; i < end; ++i) line.push_back(rows_[static_cast<size_t>(i)]);
  lines_[n]->set_rows(std::move(line));
}

void CardGroupModel::fill_lines() {
  // Rounds up: 7 cards in three columns give (7 + 2) / 3 = 3 lines, and an empty group gives none.
  const size_t count =
      (rows_.size() + static_cast<size_t>(columns_) - 1) / static_cast<size_t>(columns_);
  // Surplus lines go from the back, so the remaining ones keep their model objects.
  while (lines_.size() > count) {
    release(std::move(lines_.back()));
    lines_.pop_back();
  }
  while (lines_.size() < count) lines_.push_back(std::make_unique<KeyedListModel>(kCardRoles));
  for (size_t n = 0; n < count; ++n) fill_line(n);
}

bool CardGroupModel::run(const std::string& id) const { return actions_.run(id); }

}  // namespace korvel
