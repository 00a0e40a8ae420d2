import QtQuick
import Korvel.Shell

// One instance: its names, its account, its status or the progress of its
// running operation, launch after install, and the two buttons. The face
// draws it all itself, the buttons as items of its own (named by their
// ids, focused by Tab) and the progress rows and the check box made only
// while shown: a list holds many cards, and items cost. It lays them out
// too, so that the card's height is known as soon as it is made.
CardFace {
    required face

    Accessible.role: Accessible.Grouping
    Accessible.name: texts.join("\n")

    onActivated: id => Instances.click(id)
}
