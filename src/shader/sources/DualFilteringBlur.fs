// Dual-filtering blur: a down pass (DOWNSAMPLE_PASS) weighs the centre four
// times against four diagonal half-pixel samples; an up pass weighs four
// diagonal half-pixel samples twice against four axis samples a pixel out.
uniform sampler2D sSourceTex;
uniform vec4 uSamplePixelAndHalfPixelSizes;
uniform float uSourceTexSlice;

in vec2 vTexCoord;

vec3 Sample(vec2 uv)
{
    return texture2DLodCompat(sSourceTex, uv, 0.0).rgb;
}

vec3 DualFilteringDownscale(vec2 uv, vec2 h)
{
    vec3 sum = Sample(uv) * 4.0;
    sum += Sample(uv + h) + Sample(uv - h);
    sum += Sample(uv + vec2(-h.s, h.t)) + Sample(uv - vec2(-h.s, h.t));
    return sum / 8.0;
}

vec3 DualFilteringUpscale(vec2 uv, vec2 f, vec2 h)
{
    vec3 sum = (Sample(uv + h) + Sample(uv - h) + Sample(uv + vec2(-h.s, h.t)) + Sample(uv - vec2(-h.s, h.t))) * 2.0;
    sum += Sample(uv + vec2(0.0, f.t)) + Sample(uv - vec2(0.0, f.t));
    sum += Sample(uv + vec2(f.s, 0.0)) + Sample(uv - vec2(f.s, 0.0));
    return sum / 12.0;
}

void main()
{
#ifdef DOWNSAMPLE_PASS
    gl_FragColor = vec4(DualFilteringDownscale(vTexCoord, uSamplePixelAndHalfPixelSizes.pq), 1.0);
#else
    gl_FragColor = vec4(DualFilteringUpscale(vTexCoord, uSamplePixelAndHalfPixelSizes.st,
                                             uSamplePixelAndHalfPixelSizes.pq), 1.0);
#endif
}
