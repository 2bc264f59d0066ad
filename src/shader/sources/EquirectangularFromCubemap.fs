// A cube map unrolled into an equirectangular picture: v = 0 looks straight
// down, v = 1 straight up, and u turns once around the vertical axis from -z.
uniform samplerCube sCubeMap;

in vec2 vTexCoord;

vec3 CubeToLatLon(vec2 uv)
{
    // Slightly under pi, as the content was made with.
    const float k = 3.14158;
    float p = sin(uv.t * k);
    return vec3(sin(2.0 * uv.s * k) * p, -cos(uv.t * k), -cos(2.0 * uv.s * k) * p);
}

void main()
{
    gl_FragColor = vec4(textureCube(sCubeMap, CubeToLatLon(vTexCoord)).rgb, 1.0);
}
