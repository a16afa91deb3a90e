import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Rules

// The rules section: every stored decision, newest last, with the notices
// about the rules file above them and the default posture below. Rules are
// made elsewhere; here they are only read and deleted, through the store.
Rectangle {
    id: root

    // The app's rule store, which outlives the screen.
    property RuleStore store: null
    // The screen's model: its own over the store, made with the screen so
    // that the Lockdown confirmation starts closed each time the screen is
    // shown anew; or a stand-in with the same properties.
    property QtObject screen: ownModel

    RulesScreenModel {
        id: ownModel
        store: root.store
    }

    color: Theme.win

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "rulesHeader"
            Layout.fillWidth: true
            implicitHeight: heading.implicitHeight + 28

            Text {
                id: heading
                x: Theme.space.xl
                y: 14
                width: parent.width - 2 * Theme.space.xl
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                color: Theme.ink3
                font: Theme.fonts.system(12)
                text: "<span style=\"font-size: " + Theme.fonts.system(15).pointSize + "pt; font-weight: 600; color: "
                      + Theme.ink + ";\">Rules </span>"
                      + "\u00b7 the rule matching the fewest connections wins, then the default below"
            }

            Hairline {
                axis: Qt.Horizontal
                anchors.bottom: parent.bottom
                color: Theme.line
            }
        }

        ScrollPanel {
            id: panel
            objectName: "rulesScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            axes: Qt.Vertical
            showsIndicators: true
            fillsHeight: false

            Item {
                width: panel.width
                implicitHeight: column.implicitHeight + Theme.space.xxl
                height: implicitHeight

                ColumnLayout {
                    id: column
                    width: parent.width
                    spacing: 0

                    RulesBanner {
                        objectName: "rejectedBanner"
                        visible: root.screen.rulesFileRejected
                        tint: Theme.coral
                        dim: Theme.coralDim
                        title: "Your saved rules couldn\u2019t be read"
                        body: root.screen.rejectedBody
                    }

                    NotEnforcedBanner {
                        objectName: "notEnforcedBanner"
                        store: root.screen
                    }

                    RulesBanner {
                        objectName: "readOnlyBanner"
                        visible: !root.screen.lossless
                        symbol: "lock.fill"
                        title: "Rules are read-only in this version"
                        body: "Your rules file was written by a newer version of Brackenfold and contains rules this "
                              + "one doesn\u2019t understand. The list below shows the ones it can read. Deleting and "
                              + "new decisions are paused here \u2014 this version can\u2019t place a new rule "
                              + "correctly among rules it can\u2019t see, and would rather do nothing than do the "
                              + "wrong thing. Update Brackenfold to manage them."
                    }

                    RulesBanner {
                        objectName: "droppedBanner"
                        visible: root.screen.droppedRules >= 1
                        title: root.screen.droppedTitle
                        body: "Your rules file contained rules Brackenfold's engine cannot express \u2014 an app-family "
                              + "identifier too short to be safe, or an address that isn't a valid IP. They matched no "
                              + "connection and were not being enforced, so they have been removed rather than listed "
                              + "as active."
                    }

                    ColumnLayout {
                        objectName: "noRules"
                        visible: root.screen.ruleCount === 0
                        Layout.fillWidth: true
                        // A column of fixed-width parts would otherwise be no wider
                        // than they are and stand at the leading edge.
                        Layout.maximumWidth: Number.POSITIVE_INFINITY
                        Layout.leftMargin: Theme.space.xl
                        Layout.rightMargin: Theme.space.xl
                        Layout.topMargin: 44
                        Layout.bottomMargin: 44
                        spacing: 14

                        Rectangle {
                            Layout.alignment: Qt.AlignHCenter
                            implicitWidth: 68
                            implicitHeight: 68
                            radius: 34
                            color: Theme.withOpacity(Theme.accent, 0.1)

                            Symbol {
                                anchors.centerIn: parent
                                name: "slider.horizontal.3"
                                pointSize: 26
                                color: Theme.accent
                            }
                        }

                        // Filling up to its measure is what lets the layout centre it.
                        ColumnLayout {
                            objectName: "noRulesWords"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.fillWidth: true
                            Layout.maximumWidth: 340
                            spacing: 6

                            Text {
                                Layout.fillWidth: true
                                text: "No rules yet"
                                textFormat: Text.PlainText
                                font: Theme.fonts.rowTitle
                                color: Theme.ink
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                            }

                            Text {
                                Layout.fillWidth: true
                                text: "Allow or deny an app from the Monitor, or block a single endpoint from the "
                                      + "Inspector, and it becomes a rule here. Until then, every app is handled by "
                                      + "the default below."
                                textFormat: Text.PlainText
                                font: Theme.fonts.body
                                color: Theme.ink2
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                            }
                        }
                    }

                    SectionHeader {
                        objectName: "yourRules"
                        visible: root.screen.ruleCount > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.space.xl
                        Layout.rightMargin: Theme.space.xl
                        Layout.topMargin: Theme.space.lg
                        Layout.bottomMargin: Theme.space.sm
                        title: "Your rules"
                        trailing: String(root.screen.ruleCount)
                    }

                    // Every rule has its row: the list is as tall as its rows
                    // and the panel scrolls it with the rest.
                    ListView {
                        objectName: "ruleList"
                        visible: root.screen.ruleCount > 0
                        Layout.fillWidth: true
                        Layout.preferredHeight: contentHeight
                        interactive: false
                        reuseItems: true
                        model: root.screen.rules
                        delegate: RuleRow {
                            width: ListView.view.width
                            deletable: root.screen.lossless
                            onDeleteRequested: (ruleId) => root.screen.deleteRule(ruleId)
                        }
                    }

                    DefaultPostureSection {
                        screen: root.screen
                    }
                }
            }
        }
    }
}
