import QtQuick
import Korvel.Shell

// One instance: its names, its account, its status or the progress of its
// running operation, launch after install, and the two buttons. The face
// draws it all itself, the buttons as items of its own (named by their
// ids, focused by Tab) and the progress rows and the check box made only
// while shown: a list holds many cards, and items cost. It lays them out
// too, so that the card's height is known as soon as it is made.
CardFace {
    required key
    required name
    required secondaryName
    required detailLine
    required accountRow
    required accountText
    required providerLabel
    required borderColor
    required progressShown
    required progress
    required pillLabel
    required pillColor
    required pillAlpha
    required laiShown
    required laiId
    required laiLabel
    required laiChecked
    required primaryId
    required primaryLabel
    required primaryDisabled
    required settingsId
    required settingsLabel

    Accessible.role: Accessible.Grouping
    Accessible.name: texts.join("\n")

    onActivated: id => Instances.click(id)
}
