#!/usr/bin/env python3
"""Runs qmllint over the module's QML files and fails on any finding but the
kinds listed below, which qmllint 6.4 reports where nothing is wrong:

- a property reached through an object the QML or C++ side types as QtObject,
  QObject* or Item (the router's outputs, receivers, the control server...):
  qmllint cannot know its real type;
- JavaScript methods of values (url.toString(), list.concat(), slice(),
  indexOf()) and Qt.application.screens, which its type descriptions lack;
- C++ list properties of QObject* (QList<QObject*>);
- "unqualified" access, but only to the names listed in OUTER_NAMES for each
  file: ids of an enclosing component used from inside a delegate, a
  Component or an inline component (qmllint 6.4 cannot know that the object is
  made where the id is in scope), and StandardKey, which its type descriptions
  lack. Any other unqualified name (a module not imported, so that Theme or App
  is unknown; a mistyped id) fails;
- popups whose contents name their fields, made with the popup as they are now.

Usage: qmllint.py QMLLINT IMPORT_DIR... -- FILE...
"""
import json
import re
import subprocess
import sys
import tempfile

ACCEPTED = [
    r'^Property "\w+" not found on type "(QObject|QQuickItem|QQmlApplication|QUrl|QVariantList|QStringList)"$',
    r'^Type "QList<QObject\*>" of property "\w+" not found\.',
    r'^Type is a list\. You cannot access "\w+" from here\.$',
    r'^Cannot defer property assignment to "contentItem"\.',
]

# The names each file may reach unqualified (see above), keyed by the file's
# path under qml/. A name that is no longer reached is reported, not failed.
OUTER_NAMES = {
    'Main.qml': {'window', 'wallScreens', 'StandardKey'},
    'controls/ModeSwitch.qml': {'root'},
    'controls/Segment.qml': {'root'},
    'multiviewer/Banner.qml': {'root'},
    'multiviewer/ChannelMeter.qml': {'meter'},
    'multiviewer/LayoutMenu.qml': {'root'},
    'multiviewer/MainToolbar.qml': {'root'},
    'multiviewer/SourcePicker.qml': {'picker', 'listView'},
    'multiviewer/TileView.qml': {'view', 'video', 'hatch'},
    'multiviewer/TileGrid.qml': {'tileGrid', 'holder'},
    'router/OutputHeader.qml': {'root'},
    'router/RouterView.qml': {'root', 'row'},
    'router/SceneBar.qml': {'root', 'sceneDialog'},
    'router/ViewerPanel.qml': {'root'},
    'settings/SettingsWindow.qml': {'root'},
}


def outer_names(filename):
    for path, names in OUTER_NAMES.items():
        if filename == path or filename.endswith('/' + path):
            return path, names
    return None, set()


def unqualified_name(filename, warning):
    """The name an "Unqualified access" finding points at, read from the file
    (qmllint counts in UTF-16 code units, as QString does)."""
    offset, length = warning.get('charOffset'), warning.get('length')
    if offset is None or not length:
        return None
    with open(filename, encoding='utf-8') as source:
        units = source.read().encode('utf-16-le')
    return units[2 * offset:2 * (offset + length)].decode('utf-16-le', errors='replace')


def main():
    args = sys.argv[1:]
    split = args.index('--')
    qmllint, imports, files = args[0], args[1:split], args[split + 1:]
    command = [qmllint, '--bare']
    for directory in imports:
        command += ['-I', directory]
    with tempfile.NamedTemporaryFile(suffix='.json') as report:
        subprocess.run(command + ['--json', report.name] + files,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        document = json.load(open(report.name, encoding='utf-8'))
    refused = 0
    accepted = 0
    reached = {path: set() for path in OUTER_NAMES}
    unqualified_refused = 0
    for entry in document['files']:
        if not entry.get('success', True) and not entry.get('warnings'):
            print(f"{entry['filename']}: qmllint could not read it")
            refused += 1
        for warning in entry.get('warnings', []):
            text = f"{entry['filename']}:{warning.get('line')}:{warning.get('column')}: {warning['message']}"
            if any(re.search(pattern, warning['message']) for pattern in ACCEPTED):
                accepted += 1
                continue
            if warning['message'] == 'Unqualified access':
                name = unqualified_name(entry['filename'], warning)
                path, names = outer_names(entry['filename'])
                if name in names:
                    reached[path].add(name)
                    accepted += 1
                    continue
                text += f' "{name}"'
                unqualified_refused += 1
            print(f"{warning['type']}: {text}")
            refused += 1
    for path, names in OUTER_NAMES.items():
        for name in sorted(names - reached[path]):
            print(f"note: {path} no longer reaches {name} unqualified: its entry can go")
    if unqualified_refused:
        print('An unqualified name is a missing import or a mistyped id; if it is the id of an '
              'enclosing component reached from a delegate, list it in OUTER_NAMES (tests/qml/qmllint.py).')
    print(f"{len(document['files'])} files, {accepted} accepted findings, {refused} refused")
    return 1 if refused else 0


if __name__ == '__main__':
    sys.exit(main())
