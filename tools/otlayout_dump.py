#!/usr/bin/python3
"""Prints what fontTools reads of a font's GSUB script, its features and lookups, and GDEF's glyph
classes, in the line format the text-engine tests print from their own reading.

  otlayout_dump.py FONT SCRIPT_TAG

Lines:
  langsys TAG req N features F...        (TAG "dflt" for the default language system)
  feature INDEX TAG lookups L...         every feature the script's language systems name
  lookup INDEX type T flag F subtables N (extension lookups give the type of their subtables)
  sub T cov G...                         the subtable's coverage (types 5 and 6: format 1 and 2,
                                         or their first input coverage for format 3)
  map G S | seq G : S... | lig G : C... -> L
  class G C                              GDEF glyph classes other than 0
"""

import sys

from fontTools.ttLib import TTFont


def main():
    font = TTFont(sys.argv[1])
    tag = sys.argv[2]
    gid = font.getGlyphID
    out = []
    gsub = font["GSUB"].table if "GSUB" in font else None
    script = None
    if gsub and gsub.ScriptList:
        for record in gsub.ScriptList.ScriptRecord:
            if record.ScriptTag == tag:
                script = record.Script
                break
    features = set()
    if script is not None:
        systems = []
        if script.DefaultLangSys is not None:
            systems.append(("dflt", script.DefaultLangSys))
        systems += [(r.LangSysTag, r.LangSys) for r in script.LangSysRecord]
        for name, ls in systems:
            out.append("langsys %s req %d features %s" % (name, ls.ReqFeatureIndex,
                                                          " ".join(str(i) for i in ls.FeatureIndex)))
            features.update(ls.FeatureIndex)
    lookups = set()
    for index in sorted(features):
        record = gsub.FeatureList.FeatureRecord[index]
        out.append("feature %d %s lookups %s" % (index, record.FeatureTag,
                                                 " ".join(str(i) for i in record.Feature.LookupListIndex)))
        lookups.update(record.Feature.LookupListIndex)
    for index in sorted(lookups):
        lookup = gsub.LookupList.Lookup[index]
        subtables = lookup.SubTable
        kind = lookup.LookupType
        if kind == 7:
            kind = subtables[0].ExtensionLookupType
            subtables = [s.ExtSubTable for s in subtables]
        out.append("lookup %d type %d flag %d subtables %d" % (index, kind, lookup.LookupFlag, len(subtables)))
        for st in subtables:
            if kind == 1:
                out.append("sub 1 cov " + " ".join(str(gid(g)) for g in st.mapping))
                out.extend("map %d %d" % (gid(g), gid(s)) for g, s in st.mapping.items())
            elif kind in (2, 3):
                table = st.mapping if kind == 2 else st.alternates
                out.append("sub %d cov %s" % (kind, " ".join(str(gid(g)) for g in table)))
                out.extend("seq %d : %s" % (gid(g), " ".join(str(gid(s)) for s in seq)) for g, seq in table.items())
            elif kind == 4:
                out.append("sub 4 cov " + " ".join(str(gid(g)) for g in st.ligatures))
                for g, ligatures in st.ligatures.items():
                    for lig in ligatures:
                        out.append("lig %d : %s -> %d" % (gid(g), " ".join(str(gid(c)) for c in lig.Component),
                                                          gid(lig.LigGlyph)))
            elif kind in (5, 6):
                if st.Format in (1, 2):
                    cov = st.Coverage.glyphs
                else:
                    cov = (st.InputCoverage if kind == 6 else st.Coverage)[0].glyphs
                out.append("sub %d cov %s" % (kind, " ".join(str(gid(g)) for g in cov)))
            elif kind == 8:
                out.append("sub 8 cov " + " ".join(str(gid(g)) for g in st.Coverage.glyphs))
    if "GDEF" in font and font["GDEF"].table.GlyphClassDef:
        classes = font["GDEF"].table.GlyphClassDef.classDefs
        for g in sorted(classes, key=gid):
            if classes[g]:
                out.append("class %d %d" % (gid(g), classes[g]))
    print("\n".join(out))


if __name__ == "__main__":
    main()
