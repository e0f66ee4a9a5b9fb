.pragma library

// Every row of a long listing draws the same few icons at the same size, so
// each rewrite is kept; the cap bounds the cache whatever the page draws.
const cache = new Map()

function scaledCommands(d, sx, sy) {
    const key = sx + " " + sy + " " + d
    let hit = cache.get(key)
    if (hit === undefined) {
        if (cache.size >= 256)
            cache.clear()
        hit = rewrite(d, sx, sy)
        cache.set(key, hit)
    }
    return hit
}

// Rewrites SVG path data with every x length times sx and every y length
// times sy; relative commands scale the same way as absolute ones.
function rewrite(d, sx, sy) {
    const kinds = {
        M: "xy", L: "xy", T: "xy", H: "x", V: "y", C: "xyxyxy", S: "xyxy", Q: "xyxy",
        A: "xynffxy", Z: ""
    }
    let i = 0
    const n = d.length
    const out = []
    const skip = () => { while (i < n && /[\s,]/.test(d[i])) ++i }
    const readNumber = () => {
        skip()
        const m = /^[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/.exec(d.slice(i))
        if (!m) return null
        i += m[0].length
        return parseFloat(m[0])
    }
    const readFlag = () => {
        skip()
        if (d[i] !== "0" && d[i] !== "1") return null
        return d[i++]
    }
    let cmd = ""
    while (true) {
        skip()
        if (i >= n) break
        const c = d[i]
        if (/[A-Za-z]/.test(c)) {
            const kind = kinds[c.toUpperCase()]
            if (kind === undefined) return ""
            cmd = c
            out.push(c)
            ++i
            if (kind === "") continue
        } else if (cmd === "" || cmd.toUpperCase() === "Z") {
            return ""
        }
        for (const k of kinds[cmd.toUpperCase()]) {
            if (k === "f") {
                const f = readFlag()
                if (f === null) return out.join(" ")
                out.push(f)
                continue
            }
            const v = readNumber()
            if (v === null) return out.join(" ")
            out.push(String(k === "x" ? v * sx : k === "y" ? v * sy : v))
        }
    }
    return out.join(" ")
}
