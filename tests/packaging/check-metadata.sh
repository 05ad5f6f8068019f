#!/usr/bin/env bash
# The desktop integration files as they stand in the sources: the AppStream
# metadata and the .desktop entry validate, and both, with the package's
# changelog, name the version being built.
# Usage: check-metadata.sh <packaging dir> <version>
set -euo pipefail
dir=$1
version=$2
id=fr.halvaro.NdiMultiviewer
status=0
appstreamcli validate --no-net --explain "$dir/$id.metainfo.xml" || status=1
desktop-file-validate "$dir/$id.desktop" || status=1
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$dir/$id.metainfo.xml" \
    || { echo "the metadata launches another desktop entry" >&2; status=1; }
grep -q "<release version=\"$version\"" "$dir/$id.metainfo.xml" \
    || { echo "no AppStream release $version" >&2; status=1; }
head -1 "$dir/changelog" | grep -q "^halvaro ($version) " \
    || { echo "the changelog does not start with version $version" >&2; status=1; }
exit $status
