.pragma library

// Every file row has the same two labels, so their split of the 150 px is
// solved once per pair of widths.
const cache = new Map()

function cells(layout, openContent, downloadContent, labelsFit) {
    const key = openContent + " " + downloadContent + " " + labelsFit
    let hit = cache.get(key)
    if (hit === undefined) {
        if (cache.size >= 64)
            cache.clear()
        hit = layout.solve({ length: 150, spacing: 6 }, [
            { min: labelsFit ? openContent + 8 : 0, pref: openContent + 28, stretch: 1 },
            { min: labelsFit ? downloadContent + 8 : 0, pref: downloadContent + 28, stretch: 1 }
        ])
        cache.set(key, hit)
    }
    return hit
}
