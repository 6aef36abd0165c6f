#!/usr/bin/env python3
"""Builds the installer's three font files in qml/assets from the published OFL font packages.

Inputs (installed with npm into a scratch folder, never into the repository):
    npm install @fontsource/golos-text @fontsource-variable/golos-text @expo-google-fonts/unbounded

Usage: build_fonts.py <scratch>/node_modules <repo>/qml/assets
Needs Debian's python3-fonttools and python3-brotli (WOFF2 reading).

- golos-text-cyrillic-500-normal.ttf: the Cyrillic Golos Text Medium subset, only unpacked from WOFF2.
- GolosText-VariableFont_wght.ttf: the variable Golos Text (wght 400-900) is published only as
  per-script subsets; the Latin and Cyrillic subsets are joined into one font. Both come from the
  same source font, so a glyph present in both is identical and is kept once.
- Unbounded-Medium.ttf: the full Unbounded Medium cut, reduced to Latin and Cyrillic.
"""
import copy
import os
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

LATIN_AND_CYRILLIC = (
    "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0300-036F,"
    "U+0400-045F,U+0490-0491,U+04B0-04B1,U+2000-206F,U+2074,U+20AC,U+2116,U+2122,"
    "U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD"
)


def load_flat(path):
    font = TTFont(path, lazy=False)
    font.ensureDecompiled()  # the glyph order changes later; every table must be read first
    font.flavor = None
    return font


def add_glyphs(base, extra):
    """Appends the glyphs of `extra` that `base` lacks, with outlines, variations and metrics."""
    known = set(base.getGlyphOrder())
    new = [name for name in extra.getGlyphOrder() if name not in known]
    base_glyf = base["glyf"]
    order = base.getGlyphOrder() + new
    base.setGlyphOrder(order)
    base_glyf.glyphOrder = order
    for name in new:
        base_glyf.glyphs[name] = extra["glyf"][name]
        base["gvar"].variations[name] = extra["gvar"].variations.get(name, [])
        base["hmtx"].metrics[name] = extra["hmtx"].metrics[name]
        if "vmtx" in base and "vmtx" in extra:
            base["vmtx"].metrics[name] = extra["vmtx"].metrics[name]
    for table in base["cmap"].tables:
        for code, name in extra.getBestCmap().items():
            if table.format != 4 or code <= 0xFFFF:
                table.cmap.setdefault(code, name)
    return set(new)


def merge_var_store(base_store, extra_store):
    """Appends extra's regions and delta sets; returns the outer-index offset for its delta sets."""
    region_offset = len(base_store.VarRegionList.Region)
    outer_offset = len(base_store.VarData)
    base_store.VarRegionList.Region.extend(extra_store.VarRegionList.Region)
    base_store.VarRegionList.RegionCount = len(base_store.VarRegionList.Region)
    for data in extra_store.VarData:
        data.VarRegionIndex = [index + region_offset for index in data.VarRegionIndex]
        base_store.VarData.append(data)
    base_store.VarDataCount = len(base_store.VarData)
    return outer_offset


def shift_variation_indices(obj, outer_offset, seen=None):
    """Moves every variation-index device table under obj to the appended delta sets."""
    seen = seen if seen is not None else set()
    if id(obj) in seen:
        return
    seen.add(id(obj))
    if isinstance(obj, list):
        for item in obj:
            shift_variation_indices(item, outer_offset, seen)
        return
    if not hasattr(obj, "__dict__"):
        return
    if type(obj).__name__ == "Device" and getattr(obj, "DeltaFormat", 0) == 0x8000:
        obj.StartSize += outer_offset
        return
    for value in vars(obj).values():
        shift_variation_indices(value, outer_offset, seen)


def drop_shared_kerning(lookups, shared):
    """Kerning between two glyphs both fonts have is already in the base; keep it once."""
    for lookup in lookups:
        if lookup.LookupType != 2:
            continue
        for sub in lookup.SubTable:
            if sub.Format == 1:
                for first, pair_set in zip(sub.Coverage.glyphs, sub.PairSet):
                    if first in shared:
                        pair_set.PairValueRecord = [r for r in pair_set.PairValueRecord
                                                    if r.SecondGlyph not in shared]
                        pair_set.PairValueCount = len(pair_set.PairValueRecord)
            else:
                keep = [glyph for glyph in sub.Coverage.glyphs if glyph not in shared]
                sub.Coverage.glyphs = keep


def merge_layout(base, extra, tag, shared, mark_set_offset, outer_offset):
    if tag not in extra or tag not in base:
        return
    base_table, extra_table = base[tag].table, extra[tag].table
    lookups = extra_table.LookupList.Lookup
    if tag == "GPOS":
        drop_shared_kerning(lookups, shared)
        shift_variation_indices(lookups, outer_offset)
    for lookup in lookups:
        if lookup.LookupFlag & 0x0010:
            lookup.MarkFilteringSet += mark_set_offset
    lookup_offset = len(base_table.LookupList.Lookup)
    base_table.LookupList.Lookup.extend(lookups)
    base_table.LookupList.LookupCount = len(base_table.LookupList.Lookup)

    by_tag = {}
    for record in extra_table.FeatureList.FeatureRecord:
        by_tag.setdefault(record.FeatureTag, []).extend(
            index + lookup_offset for index in record.Feature.LookupListIndex)
    base_tags = {record.FeatureTag for record in base_table.FeatureList.FeatureRecord}
    for record in base_table.FeatureList.FeatureRecord:
        for index in by_tag.get(record.FeatureTag, []):
            if index not in record.Feature.LookupListIndex:
                record.Feature.LookupListIndex.append(index)
        record.Feature.LookupCount = len(record.Feature.LookupListIndex)
    for feature_tag in sorted(set(by_tag) - base_tags):
        print(f"{tag}: feature {feature_tag} of the added subset is not in the base; dropped")


def merge_gdef(base, extra):
    base_gdef, extra_gdef = base["GDEF"].table, extra["GDEF"].table
    for name, cls in extra_gdef.GlyphClassDef.classDefs.items():
        base_gdef.GlyphClassDef.classDefs.setdefault(name, cls)
    mark_set_offset = 0
    if base_gdef.MarkGlyphSetsDef and extra_gdef.MarkGlyphSetsDef:
        mark_set_offset = len(base_gdef.MarkGlyphSetsDef.Coverage)
        base_gdef.MarkGlyphSetsDef.Coverage.extend(extra_gdef.MarkGlyphSetsDef.Coverage)
        base_gdef.MarkGlyphSetsDef.MarkSetCount = len(base_gdef.MarkGlyphSetsDef.Coverage)
    outer_offset = merge_var_store(base_gdef.VarStore, extra_gdef.VarStore)
    return mark_set_offset, outer_offset


def join_variable_subsets(paths, out_path):
    base = load_flat(paths[0])
    for path in paths[1:]:
        extra = load_flat(path)
        shared = set(base.getGlyphOrder()) & set(extra.getGlyphOrder())
        mark_set_offset, outer_offset = merge_gdef(base, extra)
        add_glyphs(base, extra)
        merge_layout(base, extra, "GPOS", shared, mark_set_offset, outer_offset)
        merge_layout(base, extra, "GSUB", shared, mark_set_offset, outer_offset)
    # The advance-width variation maps cover only the first subset's glyphs; without them the
    # advances vary through the outlines' phantom points, which cover every glyph.
    for tag in ("HVAR", "VVAR"):
        if tag in base:
            del base[tag]
    base.save(out_path)


def subset_font(path, out_path, unicodes):
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = True
    font = load_flat(path)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=subset.parse_unicodes(unicodes))
    subsetter.subset(font)
    font.save(out_path)


def main():
    modules, assets = sys.argv[1], sys.argv[2]
    golos = os.path.join(modules, "@fontsource", "golos-text")
    golos_var = os.path.join(modules, "@fontsource-variable", "golos-text", "files")
    unbounded = os.path.join(modules, "@expo-google-fonts", "unbounded")

    load_flat(os.path.join(golos, "files", "golos-text-cyrillic-500-normal.woff2")).save(
        os.path.join(assets, "golos-text-cyrillic-500-normal.ttf"))
    join_variable_subsets(
        [os.path.join(golos_var, "golos-text-latin-wght-normal.woff2"),
         os.path.join(golos_var, "golos-text-cyrillic-wght-normal.woff2")],
        os.path.join(assets, "GolosText-VariableFont_wght.ttf"))
    subset_font(os.path.join(unbounded, "500Medium", "Unbounded_500Medium.ttf"),
                os.path.join(assets, "Unbounded-Medium.ttf"), LATIN_AND_CYRILLIC)

    shutil.copyfile(os.path.join(golos, "LICENSE"), os.path.join(assets, "fonts-LICENSE-GolosText.txt"))
    shutil.copyfile(os.path.join(unbounded, "LICENSE_FONT"),
                    os.path.join(assets, "fonts-LICENSE-Unbounded.txt"))


if __name__ == "__main__":
    main()
