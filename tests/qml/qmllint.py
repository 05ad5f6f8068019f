#!/usr/bin/env python3
"""Runs qmllint over the module's QML files and fails on any finding but the
kinds listed below, which qmllint 6.4 reports where nothing is wrong:

- a property reached through an object the QML or C++ side types as QtObject,
  QObject* or Item (the router's outputs, receivers, the control server...):
  qmllint cannot know its real type;
- JavaScript methods of values (url.toString(), list.concat(), slice(),
  indexOf()) and Qt.application.font, which its type descriptions lack;
- C++ list properties of QObject* (QList<QObject*>);
- "unqualified" access: ids of the enclosing component used from delegates and
  popups, and StandardKey;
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
    r'^Unqualified access$',
    r'^Cannot defer property assignment to "contentItem"\.',
    r'^Did you mean "\w+"\?$',
]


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
    for entry in document['files']:
        if not entry.get('success', True) and not entry.get('warnings'):
            print(f"{entry['filename']}: qmllint could not read it")
            refused += 1
        for warning in entry.get('warnings', []):
            text = f"{entry['filename']}:{warning.get('line')}:{warning.get('column')}: {warning['message']}"
            if any(re.search(pattern, warning['message']) for pattern in ACCEPTED):
                accepted += 1
                continue
            print(f"{warning['type']}: {text}")
            refused += 1
    print(f"{len(document['files'])} files, {accepted} accepted findings, {refused} refused")
    return 1 if refused else 0


if __name__ == '__main__':
    sys.exit(main())
