// Plain coloured geometry: the fixed-function transform and the vertex colour.
void main()
{
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
}
